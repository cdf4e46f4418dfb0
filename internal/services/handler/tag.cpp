#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/tag_repository.h"
#include "internal/mapper/article/article.h"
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

Result<Value> BuildTagPage(const interfaces::ServiceProvider& provider,
                           const platform::async::Context& context, const std::string& url) {
  auto tag = provider.GetTagRepository()->GetByURL(context, url);
  if (!tag) return Fail(NotFoundAs404(tag.error()));
  auto previews = provider.GetArticleRepository()->GetPreviewByTagID(context, tag->ID);
  if (!previews) return Fail(previews.error());
  return Value::Map({
      {"headTitle", kSiteTitle},
      {"headDescription", "статьи с тегом " + tag->Tag},
      {"headKeywords", "программирование, статьи, блог, " + tag->Tag},
      {"pageTitle", "Тег<br>" + tag->Tag},
      {"articles", ToList(mapper::article::ConvertArticlePreviewModelsToDTO(*previews))},
  });
}

}  // namespace

platform::http::Handler TagHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) {
    const std::string url(ctx.Params("tag"));
    return RenderCachedPage(ctx, *provider->GetCacheService(), "tag" + url, "tag",
                            [&] { return BuildTagPage(*provider, ctx.Context(), url); });
  };
}

}  // namespace blog::services::handler
