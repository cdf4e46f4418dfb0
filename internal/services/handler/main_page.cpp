#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/env.h"
#include "internal/mapper/article/article.h"
#include "internal/services/handler/cached_page.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/head.h"
#include "internal/services/handler/origin.h"
#include "internal/services/handler/page_covers.h"
#include "internal/services/handler/site.h"
#include "internal/services/handler/view_values.h"
#include "platform/http/ctx.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Result;
using platform::tmpl::Value;

namespace {

constexpr std::string_view kKeywords =
    "программирование, C++, PostgreSQL, Linux, веб-разработка, блог";

}  // namespace

platform::http::Handler MainPageHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> platform::error::Status {
    auto origin = RequestOrigin(ctx, *provider->GetEnvService());
    if (!origin) return Fail(origin.error());
    return RenderCachedPage(
        ctx, *provider->GetCacheService(), PageKey("all-preview-articles", *origin), "index",
        [&]() -> Result<Value> {
          auto previews = provider->GetArticleRepository()->GetAllPreview(ctx.Context());
          if (!previews) return Fail(previews.error());
          if (auto st = PrepareCovers(*provider, ctx.Context(), ImagesOf(*previews)); !st) {
            return Fail(st.error());
          }
          const Head head{.Title = std::string(kSiteTitle),
                          .Name = std::string(kSiteTitle),
                          .Canonical = origin->url + "/",
                          .Description = "Личный блог о программировании: C++, PostgreSQL, Linux",
                          .Type = "website"};
          // The previews' texts share one block.
          platform::tmpl::TextArena texts;
          return Value::Map({
              {"headTitle", kSiteTitle},
              {"headDescription", "список статей"},
              {"headKeywords", kKeywords},
              {"pageTitle", "Список статей"},
              {"articles",
               ToList(mapper::article::ConvertArticlePreviewModelsToDTO(*previews), texts)},
              {"head", ToValue(head, texts)},
          });
        });
  };
}

}  // namespace blog::services::handler
