#include "internal/services/handler/cached_page.h"

#include <memory>

#include "internal/services/handler/rendered_memo.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Status;
using platform::tmpl::Value;

Status RenderCachedPage(platform::http::Ctx& ctx, interfaces::Cache& cache, const std::string& key,
                        std::string_view name,
                        const std::function<platform::error::Result<Value>()>& build) {
  if (const auto hit = cache.Get(key)) {
    const auto now = RenderedMemo::Clock::now();
    if (const std::string* page = RenderedMemo::Find(hit, name, now)) {
      return ctx.Send(*page, "text/html; charset=utf-8");
    }
    if (auto st = ctx.Render(name, *hit, "_layout"); !st) return st;
    RenderedMemo::Keep(hit, name, ctx.ResponseBody(), now);
    return {};
  }
  // Noted before the first read, so a flush during the reads keeps stale data out.
  const auto generation = cache.Generation();
  auto page = build();
  if (!page) return Fail(page.error());
  auto shared = std::make_shared<const Value>(std::move(*page));
  cache.Set(key, shared, generation);
  return ctx.Render(name, *shared, "_layout");
}

}  // namespace blog::services::handler
