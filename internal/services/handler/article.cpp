#include <string>

#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/old_url_repository.h"
#include "internal/interfaces/pipeliner.h"
#include "internal/services/handler/article_page.h"
#include "internal/services/handler/article_reads.h"
#include "internal/services/handler/cached_page.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/moved.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/origin.h"
#include "internal/services/handler/page_covers.h"
#include "platform/http/ctx.h"
#include "platform/validate/utf8.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Result;
using platform::tmpl::Value;

namespace {

// The page's map, once its rows are read: its pictures prepared first (one read of the
// database at most, after the pipeline), then the map that shows them.
Result<Value> MapWithCovers(const interfaces::ServiceProvider& provider,
                            const platform::async::Context& context, ArticleReads& reads) {
  if (auto st = PrepareCovers(provider, context, reads.Covers()); !st) return Fail(st.error());
  return reads.Map(provider.GetCovers().get());
}

}  // namespace

Result<Value> BuildArticleMap(const interfaces::ServiceProvider& provider,
                              const platform::async::Context& context,
                              const models::Article& article, const Origin& origin, bool preview) {
  ArticleReads reads(origin, *provider.GetEnvService(), preview);
  auto read = provider.GetPipeliner()->InPipeline(
      context, [&](const platform::async::Context& in) -> platform::error::Status {
        reads.OnArticle(models::ViewOf(article));
        auto around = reads.StartAround(provider, in, article.URL);
        return TakeAll(around);
      });
  if (!read) return Fail(read.error());
  if (!reads.Found()) return Fail(platform::http::ErrNotFound());
  return MapWithCovers(provider, context, reads);
}

namespace {

// The public page's render map: the article (the page exists only when it is published),
// then what the page shows around it, read in that order; the first failure ends the build.
// The statements go to the database together (one round trip), and those after the article
// are dropped unread when it is missing or unpublished.
Result<Value> BuildArticlePage(const interfaces::ServiceProvider& provider,
                               const platform::async::Context& context, const std::string& url,
                               const Origin& origin) {
  ArticleReads reads(origin, *provider.GetEnvService(), false);
  auto read = provider.GetPipeliner()->InPipeline(
      context, [&](const platform::async::Context& in) -> platform::error::Status {
        ArticleReads* to = &reads;
        auto article = provider.GetArticleRepository()->StartVisitPublicByURL(
            in, url, [to](const models::ArticleView& a) { to->OnArticle(a); });
        auto around = reads.StartAround(provider, in, url);
        if (auto found = article.Get(); !found) return Fail(NotFoundAs404(found.error()));
        if (!reads.Found()) return Fail(platform::http::ErrNotFound());
        return TakeAll(around);
      });
  if (!read) return Fail(read.error());
  return MapWithCovers(provider, context, reads);
}

}  // namespace

platform::http::Handler ArticleHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> platform::error::Status {
    auto origin = RequestOrigin(ctx, *provider->GetEnvService());
    if (!origin) return Fail(origin.error());
    const std::string url(ctx.Params("article"));
    // Bytes that are not UTF-8 text can name no stored article; the database would refuse
    // them as a parameter, so it is not asked.
    if (!platform::validate::ValidUTF8(url))
      return platform::error::Status(Fail(platform::http::ErrNotFound()));
    auto served = RenderCachedPage(
        ctx, *provider->GetCacheService(), PageKey(interfaces::ArticlePageBase(url), *origin),
        "article", [&] { return BuildArticlePage(*provider, ctx.Context(), url, *origin); });
    return OrMovedPermanently(ctx, std::move(served), "/article/", [&] {
      return provider->GetOldURLRepository()->FindArticleURL(ctx.Context(), url);
    });
  };
}

}  // namespace blog::services::handler
