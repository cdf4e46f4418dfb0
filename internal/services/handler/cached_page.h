#pragma once
// The cache-first rendering shared by the public pages.

#include <functional>
#include <string>
#include <string_view>

#include "internal/interfaces/cache.h"
#include "platform/error/error.h"
#include "platform/http/ctx.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler {

// Renders template `name` in the layout "_layout" with the render map cached under `key`
// (a page rendered from that very map on this thread within the last second is sent as it
// was rendered; see rendered_memo.h).
// On a miss, `build` reads the repositories and makes the map; an error from it is returned
// unchanged and nothing is stored. The map is stored before it is rendered, unless the cache
// was flushed while it was built (then it is only rendered). A render error is returned.
platform::error::Status RenderCachedPage(
    platform::http::Ctx& ctx, interfaces::Cache& cache, const std::string& key,
    std::string_view name,
    const std::function<platform::error::Result<platform::tmpl::Value>()>& build);

}  // namespace blog::services::handler
