#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/tag_repository.h"
#include "internal/mapper/article/article.h"
#include "internal/services/handler/cached_page.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/head.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/origin.h"
#include "internal/services/handler/page_covers.h"
#include "internal/services/handler/site.h"
#include "internal/services/handler/view_values.h"
#include "platform/http/ctx.h"
#include "platform/validate/utf8.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Result;
using platform::tmpl::Value;

namespace {

Result<Value> BuildTagPage(const interfaces::ServiceProvider& provider,
                           const platform::async::Context& context, const std::string& url,
                           const Origin& origin) {
  auto tag = provider.GetTagRepository()->GetByURL(context, url);
  if (!tag) return Fail(NotFoundAs404(tag.error()));
  auto previews = provider.GetArticleRepository()->GetPreviewByTagID(context, tag->ID);
  if (!previews) return Fail(previews.error());
  if (auto st = PrepareCovers(provider, context, ImagesOf(*previews)); !st) {
    return Fail(st.error());
  }
  const Head head{.Title = TitleWithSite(tag->Tag),
                  .Name = tag->Tag,
                  .Canonical = origin.url + "/tag/" + PathSegment(tag->URL),
                  .Description = "Статьи с тегом «" + tag->Tag + "»",
                  .Type = "website"};
  // The previews' texts share one block.
  platform::tmpl::TextArena texts;
  return Value::Map({
      {"headTitle", kSiteTitle},
      {"headDescription", "статьи с тегом " + tag->Tag},
      {"headKeywords", "программирование, статьи, блог, " + tag->Tag},
      {"pageTitle", "Тег<br>" + tag->Tag},
      {"articles", ToList(mapper::article::ConvertArticlePreviewModelsToDTO(*previews), texts)},
      {"head", ToValue(head, texts)},
  });
}

}  // namespace

platform::http::Handler TagHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> platform::error::Status {
    auto origin = RequestOrigin(ctx, *provider->GetEnvService());
    if (!origin) return Fail(origin.error());
    const std::string url(ctx.Params("tag"));
    // Bytes that are not UTF-8 text can name no stored tag; the database would refuse
    // them as a parameter, so it is not asked.
    if (!platform::validate::ValidUTF8(url))
      return platform::error::Status(Fail(platform::http::ErrNotFound()));
    return RenderCachedPage(ctx, *provider->GetCacheService(), PageKey("tag" + url, *origin), "tag",
                            [&] { return BuildTagPage(*provider, ctx.Context(), url, *origin); });
  };
}

}  // namespace blog::services::handler
