#pragma once
// What every rendered answer gets on its way out: compression chosen by the request's
// Accept-Encoding, "Vary: Accept-Encoding", and 304 for a GET or HEAD whose If-None-Match
// names the answer's ETag.
//
//   app.Use(platform::http::Static(...));   // files stay as they are
//   app.Use(platform::middleware::Representation());
//
// Only bodies whose Content-Type is compressible (platform::compress::Compressible) are
// touched. A body that already has a Content-Encoding (an answer compressed ahead, such as a
// cached page) is left as it is; so are bodies under platform::compress::kMinCompressedBody bytes and answers without a body
// (1xx, 204, 304). A compressed body's ETag becomes the weak tag of its coding
// (platform::http::ETagInCoding). A compression failure leaves the body as it was.

#include "platform/compress/compress.h"
#include "platform/http/ctx.h"
#include "platform/http/handler.h"

namespace platform::middleware {

// Runs the rest of the chain, then FinishRepresentation at kFast on its answer. An error of the
// chain is returned untouched: the error handler's page goes through FinishRepresentation
// itself.
platform::http::Handler Representation();

// Applies the rules above to the response in `ctx` as it stands. Runs on the request's thread.
void FinishRepresentation(platform::http::Ctx& ctx,
                          platform::compress::Level level = platform::compress::Level::kFast);

}  // namespace platform::middleware
