#include "internal/mapper/article/article.h"
#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/pipeliner.h"
#include "internal/interfaces/tag_repository.h"
#include "internal/mapper/tag/tag.h"
#include "internal/services/handler/article_page.h"
#include "internal/services/handler/cached_page.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/head.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/origin.h"
#include "internal/services/handler/site.h"
#include "internal/services/handler/view_values.h"
#include "platform/http/ctx.h"
#include "platform/validate/utf8.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Result;
using platform::tmpl::Value;

namespace {

constexpr std::size_t kSidebarArticles = 3;

// The render map of `article` from its reads: the tags in use, then the newest previews, whose
// failure is the build's error. The records are read once, so their texts are taken over
// rather than copied; the head's texts, which repeat some of them, are made first.
Result<Value> ArticleMap(models::Article article, std::vector<models::Tag> tags,
                         Result<std::vector<models::ArticlePreview>> previews, const Origin& origin,
                         bool preview) {
  if (!previews) return Fail(previews.error());
  if (previews->size() > kSidebarArticles) previews->resize(kSidebarArticles);

  const std::string& described = article.MetaDescription.value_or("");
  Head head{.Title = TitleWithSite(article.Title),
            .Name = article.Title,
            .Canonical = origin.url + "/article/" + PathSegment(article.URL),
            .Description = described.empty() ? article.PreviewText.value_or("") : described,
            .Type = "article",
            .Image = AbsoluteURL(origin, article.Image.value_or("")),
            .Published = article.PublishTime.Format(),
            // The owner's look at an article is no page for search engines.
            .Robots = preview ? "noindex, nofollow" : ""};
  std::string page_title = "Статья<br>" + article.Title;
  const bool draft = !article.IsActive;
  const std::int64_t id = article.ID;

  // The page's texts share one block, sized for the article's own texts and the rest.
  platform::tmpl::TextArena texts(article.Text.size() + 2 * article.Title.size() + 2048);
  const Value shown = ToValue(mapper::article::ConvertArticleModelToDTO(std::move(article)), texts);
  // The head's description and keywords are the article's own texts: the same values, shared.
  auto field = [&](std::string_view name) {
    const Value* value = shown.Find(name);
    return value != nullptr ? *value : Value("");
  };
  std::vector<platform::tmpl::Entry> entries;
  entries.reserve(9);
  entries.emplace_back("headTitle", texts.Text(kSiteTitle));
  entries.emplace_back("headDescription", field("MetaDescription"));
  entries.emplace_back("headKeywords", field("MetaKeywords"));
  entries.emplace_back("pageTitle", texts.Text(page_title));
  entries.emplace_back("article", shown);
  entries.emplace_back(
      "sidebarArticles",
      ToList(mapper::article::ConvertArticlePreviewModelsToDTO(std::move(*previews)), texts));
  entries.emplace_back("sidebarTags",
                       ToList(mapper::tag::ConvertTagModelsToDTO(std::move(tags)), texts));
  entries.emplace_back("head", ToValue(head, texts));
  if (preview) {
    entries.emplace_back("preview",
                         Value::Record({{"Draft", draft},
                                        {"EditURL", "/admin/article/edit/" + std::to_string(id)}}));
  }
  return Value::Map(std::move(entries));
}

}  // namespace

Result<Value> BuildArticleMap(const interfaces::ServiceProvider& provider,
                              const platform::async::Context& context,
                              const models::Article& article, const Origin& origin, bool preview) {
  auto tags = provider.GetTagRepository()->GetAllUsed(context);
  if (!tags) return Fail(tags.error());
  return ArticleMap(article, std::move(*tags),
                    provider.GetArticleRepository()->GetAllPreview(context), origin, preview);
}

namespace {

// The published article's page from the article read and the reads started after it, which
// are only taken once the article is found and published (a missing or unpublished article is
// the not-found error).
Result<Value> ArticlePage(
    Result<models::Article> article, interfaces::Deferred<std::vector<models::Tag>>& started_tags,
    interfaces::Deferred<std::vector<models::ArticlePreview>>& started_previews,
    const Origin& origin) {
  if (!article) return Fail(NotFoundAs404(article.error()));
  if (!article->IsActive) return Fail(platform::http::ErrNotFound());
  auto tags = started_tags.Get();
  if (!tags) return Fail(tags.error());
  return ArticleMap(std::move(*article), std::move(*tags), started_previews.Get(), origin, false);
}

// The article page's render map, read in this order: the article, the tags in use, the
// newest previews; the first failure ends the build. The three statements go to the database
// together (one round trip); the tags and previews are only taken once the article is found
// and published, and dropped unread otherwise.
Result<Value> BuildArticlePage(const interfaces::ServiceProvider& provider,
                               const platform::async::Context& context, const std::string& url,
                               const Origin& origin) {
  Result<Value> page = Fail(platform::http::ErrNotFound());
  auto read = provider.GetPipeliner()->InPipeline(
      context, [&](const platform::async::Context& in) -> platform::error::Status {
        auto started_article = provider.GetArticleRepository()->StartGetByURL(in, url);
        auto started_tags = provider.GetTagRepository()->StartGetAllUsed(in);
        auto started_previews =
            provider.GetArticleRepository()->StartGetAllPreview(in, kSidebarArticles);
        page = ArticlePage(started_article.Get(), started_tags, started_previews, origin);
        return {};
      });
  if (!read) return Fail(read.error());
  return page;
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
    return RenderCachedPage(
        ctx, *provider->GetCacheService(), PageKey("article" + url, *origin), "article",
        [&] { return BuildArticlePage(*provider, ctx.Context(), url, *origin); });
  };
}

}  // namespace blog::services::handler
