/*
 * Gives a failed page lookup a second chance under its newer address. Callers pass the outcome
 * they already have; a success or any other error goes straight back without running the lookup.
 */
#include "internal/services/handler/moved.h"

#include "internal/interfaces/outcomes.h"
#include "internal/services/handler/origin.h"
#include "platform/http/handler.h"

namespace blog::services::handler {

platform::error::Status OrMovedPermanently(platform::http::Ctx& ctx, platform::error::Status served,
                                           std::string_view prefix, const FindNewURL& find,
                                           std::string_view suffix) {
  if (served || served.error() != platform::http::ErrNotFound()) return served;
  auto url = find();
  if (!url)
    return url.error() == interfaces::ErrNotFound() ? served : platform::error::Fail(url.error());
  std::string location(prefix);
  // Only this part is encoded; prefix and suffix must already fit a URL.
  location += PathSegment(*url);
  location += suffix;
  if (const std::string_view query = ctx.RawQuery(); !query.empty()) {
    location += '?';
    location += query;
  }
  auto redirected = ctx.Redirect(location);
  // Set after Redirect, so that 301 is the status that stands.
  ctx.SetStatus(301);
  return redirected;
}

}  // namespace blog::services::handler
