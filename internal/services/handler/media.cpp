// The uploaded pictures and their copies at /media/<file> (media/address.h).

#include "internal/interfaces/media_library.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/not_found.h"
#include "platform/http/ctx.h"
#include "platform/http/etag.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Status;

platform::http::Handler MediaHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    auto found = provider->GetMediaLibrary()->Serve(ctx.Context(), ctx.Params("file"));
    if (!found) return Fail(NotFoundAs404(found.error()));
    // The bytes under an address never change, so the answer may be kept for a year.
    const std::string etag = "\"" + (*found)->Tag + "\"";
    ctx.SetHeader("ETag", etag);
    ctx.SetHeader("Cache-Control", "public, max-age=31536000, immutable");
    ctx.SetHeader("X-Content-Type-Options", "nosniff");
    if (platform::http::NoneMatchNames(ctx.Header("If-None-Match"), etag)) {
      ctx.SetStatus(304);
      return {};
    }
    // Every connection writes from the bytes the media cache holds, without a copy.
    const std::shared_ptr<const interfaces::ServedMedia>& media = *found;
    return ctx.SendShared(std::shared_ptr<const std::string>(media, &media->Bytes), media->Type);
  };
}

}  // namespace blog::services::handler
