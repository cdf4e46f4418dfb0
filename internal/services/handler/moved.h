#pragma once
// Old addresses: a page that is not found under an address an article or tag had before
// answers with a permanent redirect to the address it has now.

#include <functional>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/http/ctx.h"

namespace blog::services::handler {

using FindNewURL = std::function<platform::error::Result<std::string>()>;

// `served` (a page's outcome) as it is, unless it is the framework's not-found error and
// `find` (asked only then) gives the address of now: then the answer is 301 to `prefix`, that
// address (made fit for a URL) and `suffix`, with the request's own query. An error of `find`
// other than ErrNotFound() is returned instead.
platform::error::Status OrMovedPermanently(platform::http::Ctx& ctx, platform::error::Status served,
                                           std::string_view prefix, const FindNewURL& find,
                                           std::string_view suffix = {});

}  // namespace blog::services::handler
