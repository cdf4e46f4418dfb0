#include "internal/services/handler/cached_page.h"

#include <memory>

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Status;
using platform::tmpl::Value;

Status RenderCachedPage(platform::http::Ctx& ctx, interfaces::Cache& cache, const std::string& key,
                        std::string_view name,
                        const std::function<platform::error::Result<Value>()>& build) {
  if (const auto hit = cache.Get(key)) return ctx.Render(name, *hit, "_layout");
  // Noted before the first read, so a flush during the reads keeps stale data out.
  const auto generation = cache.Generation();
  auto page = build();
  if (!page) return Fail(page.error());
  auto shared = std::make_shared<const Value>(std::move(*page));
  cache.Set(key, shared, generation);
  return ctx.Render(name, *shared, "_layout");
}

}  // namespace blog::services::handler
