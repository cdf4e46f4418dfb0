#include "internal/mapper/article/article.h"
#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/tag_repository.h"
#include "internal/mapper/tag/tag.h"
#include "internal/services/handler/cached_page.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/site.h"
#include "internal/services/handler/view_values.h"
#include "platform/http/ctx.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Result;
using platform::tmpl::Value;

namespace {

constexpr std::size_t kSidebarArticles = 3;

// The article page's render map, read in this order: the article, the tags in use, the
// newest previews; the first failure ends the build.
Result<Value> BuildArticlePage(const interfaces::ServiceProvider& provider,
                               const platform::async::Context& context, const std::string& url) {
  auto article = provider.GetArticleRepository()->GetByURL(context, url);
  if (!article) return Fail(NotFoundAs404(article.error()));
  if (!article->IsActive) return Fail(platform::http::ErrNotFound());
  const dto::ArticleDTO shown = mapper::article::ConvertArticleModelToDTO(*article);

  auto tags = provider.GetTagRepository()->GetAllUsed(context);
  if (!tags) return Fail(tags.error());
  auto previews = provider.GetArticleRepository()->GetAllPreview(context);
  if (!previews) return Fail(previews.error());
  if (previews->size() > kSidebarArticles) previews->resize(kSidebarArticles);

  return Value::Map({
      {"headTitle", kSiteTitle},
      {"headDescription", shown.MetaDescription},
      {"headKeywords", shown.MetaKeywords},
      {"pageTitle", "Статья<br>" + shown.Title},
      {"article", ToValue(shown)},
      {"sidebarArticles", ToList(mapper::article::ConvertArticlePreviewModelsToDTO(*previews))},
      {"sidebarTags", ToList(mapper::tag::ConvertTagModelsToDTO(*tags))},
  });
}

}  // namespace

platform::http::Handler ArticleHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) {
    const std::string url(ctx.Params("article"));
    return RenderCachedPage(ctx, *provider->GetCacheService(), "article" + url, "article",
                            [&] { return BuildArticlePage(*provider, ctx.Context(), url); });
  };
}

}  // namespace blog::services::handler
