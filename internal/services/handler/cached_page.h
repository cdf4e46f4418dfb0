#pragma once
// The cache-first serving shared by the public pages, the feed and the sitemap.
//
// A page is found in the cache by its key, or built (`build` reads the repositories and makes
// the render map), stored, and then rendered. What is rendered from a cached map is kept
// beside it (internal/interfaces/cached_page.h) with its ETag, and compressed once per coding
// the first time a reader asks for that coding; until the map is dropped by a flush, or the
// year its bytes show has ended, readers get those very bytes. A first answer, rendered for
// this request, goes out as it is and is compressed at the fast level on the way out
// (platform/middleware/representation.h), like every other answer.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/interfaces/cache.h"
#include "platform/error/error.h"
#include "platform/http/ctx.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler {

using PageBuilder = std::function<platform::error::Result<platform::tmpl::Value>()>;

// How a page's map becomes its answer.
struct PageRenderer {
  // Writes the answer for `map` into the response of `ctx`: its body and Content-Type.
  std::function<platform::error::Status(platform::http::Ctx&, const platform::tmpl::Value&)> render;
  // The bytes show the current year (templates call `now`): they hold until the year ends.
  bool shows_year = true;
};

// Template `name` inside the layout "_layout".
PageRenderer TemplatePage(std::string_view name);

// Serves the page cached under `key`, building it on a miss; with no key the page is built
// and rendered for this request only. An error from `build` is returned unchanged and nothing
// is stored, with two exceptions: when the database could not be reached
// (interfaces::IsUnreachable), the last copy of the page (Cache::Last) is answered instead, if
// there is one, for this request only (never kept by the server), and the log says once
//   "page cache: the database cannot be reached (ERROR); pages are answered from their last
//    copies until it is back"
// until a page is built again ("page cache: the database answers again; pages are built
// anew"); a page found missing (an error with code 404) loses its last copy. The map is stored
// before it is rendered, unless the cache was flushed while it was built (then it is only
// rendered). A render error is returned; the map stays stored.
platform::error::Status ServeCachedPage(platform::http::Ctx& ctx, interfaces::Cache& cache,
                                        const std::optional<std::string>& key,
                                        const PageRenderer& renderer, const PageBuilder& build);

// ServeCachedPage with TemplatePage(name).
platform::error::Status RenderCachedPage(platform::http::Ctx& ctx, interfaces::Cache& cache,
                                         const std::optional<std::string>& key,
                                         std::string_view name, const PageBuilder& build);

}  // namespace blog::services::handler
