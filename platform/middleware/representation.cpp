#include "platform/middleware/representation.h"

#include "platform/http/etag.h"

namespace platform::middleware {

namespace compress = platform::compress;
using platform::http::Ctx;

namespace {

bool Bodiless(int status) {
  return status < 200 || status == 204 || status == 304;
}

bool Conditional(Ctx& ctx) {
  return ctx.Method() == "GET" || ctx.Method() == "HEAD";
}

}  // namespace

void FinishRepresentation(Ctx& ctx, compress::Level level) {
  if (!compress::Compressible(ctx.ResponseHeader("Content-Type"))) return;
  // Whatever this answer is, another Accept-Encoding may get other bytes.
  ctx.AppendHeader("Vary", "Accept-Encoding");
  const int status = ctx.StatusCode();
  if (Bodiless(status)) return;

  compress::Encoding encoding = compress::Encoding::kIdentity;
  // Read through the view: a shared body (Ctx::SendShared) is copied only when it changes.
  if (ctx.ResponseHeader("Content-Encoding").empty() &&
      ctx.ResponseBodyView().size() >= compress::kMinCompressedBody) {
    encoding = compress::Negotiate(ctx.Header("Accept-Encoding"));
  }
  std::string etag(ctx.ResponseHeader("ETag"));
  if (encoding != compress::Encoding::kIdentity && !etag.empty()) {
    etag = platform::http::ETagInCoding(etag, compress::Name(encoding));
  }
  // Decided before compressing: a client that has these bytes needs none of them again.
  if (status == 200 && Conditional(ctx) &&
      platform::http::NoneMatchNames(ctx.Header("If-None-Match"), etag)) {
    ctx.SetStatus(304);
    // Never fails: it only replaces the body (a shared one without copying it first).
    static_cast<void>(ctx.Send({}));
    if (!etag.empty()) ctx.SetHeader("ETag", etag);
    if (encoding != compress::Encoding::kIdentity) {
      ctx.SetHeader("Content-Encoding", compress::Name(encoding));
    }
    return;
  }
  if (encoding == compress::Encoding::kIdentity) return;
  auto packed = compress::Compress(ctx.ResponseBodyView(), encoding, level);
  if (!packed) return;
  ctx.ResponseBody() = std::move(*packed);
  ctx.SetHeader("Content-Encoding", compress::Name(encoding));
  if (!etag.empty()) ctx.SetHeader("ETag", etag);
}

platform::http::Handler Representation() {
  return [](Ctx& ctx) -> platform::error::Status {
    auto status = ctx.Next();
    if (status) FinishRepresentation(ctx);
    return status;
  };
}

}  // namespace platform::middleware
