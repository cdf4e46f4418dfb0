// The uploaded pictures at /media/<hash>.<extension>.

#include "internal/interfaces/media_library.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/not_found.h"
#include "platform/digest/sha256.h"
#include "platform/http/ctx.h"
#include "platform/http/etag.h"
#include "platform/sniff/sniff.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Status;

platform::http::Handler MediaHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    // The address names the content: its hash and the extension of the type it was stored as.
    const std::string_view file = ctx.Params("file");
    const std::size_t dot = file.find('.');
    const std::string hash(file.substr(0, dot));
    if (dot == std::string_view::npos || !platform::digest::IsSHA256Hex(hash)) {
      return Fail(platform::http::ErrNotFound());
    }
    auto found = provider->GetMediaLibrary()->Find(ctx.Context(), hash);
    if (!found) return Fail(NotFoundAs404(found.error()));
    const auto type = platform::sniff::ImageByMediaType((*found)->Type);
    if (!type || file.substr(dot + 1) != type->extension) {
      return Fail(platform::http::ErrNotFound());
    }
    // The bytes under a hash never change, so the hash is the entity tag and the answer may
    // be kept for a year.
    const std::string etag = "\"" + hash + "\"";
    ctx.SetHeader("ETag", etag);
    ctx.SetHeader("Cache-Control", "public, max-age=31536000, immutable");
    ctx.SetHeader("X-Content-Type-Options", "nosniff");
    if (platform::http::NoneMatchNames(ctx.Header("If-None-Match"), etag)) {
      ctx.SetStatus(304);
      return {};
    }
    // Every connection writes from the bytes the media cache holds, without a copy.
    const std::shared_ptr<const models::MediaFile>& media = *found;
    return ctx.SendShared(std::shared_ptr<const std::string>(media, &media->Bytes),
                          type->media_type);
  };
}

}  // namespace blog::services::handler
