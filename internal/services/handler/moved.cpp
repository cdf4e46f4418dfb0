#include "internal/services/handler/moved.h"

#include "internal/interfaces/outcomes.h"
#include "internal/services/handler/origin.h"
#include "platform/http/handler.h"

namespace blog::services::handler {

platform::error::Status OrMovedPermanently(platform::http::Ctx& ctx, platform::error::Status served,
                                           std::string_view prefix, const FindNewURL& find) {
  if (served || served.error() != platform::http::ErrNotFound()) return served;
  auto url = find();
  if (!url)
    return url.error() == interfaces::ErrNotFound() ? served : platform::error::Fail(url.error());
  const std::string_view target = ctx.OriginalURL();
  const std::size_t query = target.find('?');
  std::string location(prefix);
  location += PathSegment(*url);
  if (query != std::string_view::npos) location += target.substr(query);
  ctx.Redirect(location);
  ctx.SetStatus(301);
  return {};
}

}  // namespace blog::services::handler
