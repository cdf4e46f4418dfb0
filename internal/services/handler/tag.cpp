/*
 * Serves the list of articles under a tag, one page at a time, through the page cache. TagHandler
 * first settles the origin, the tag's address and the page number, because these three form the
 * cache key. BuildTagPage then reads the tag, its previews and their covers and puts the
 * template's map together. Whatever comes of that passes through OrMovedPermanently, which is
 * given a lookup of old tag addresses.
 */
#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/old_url_repository.h"
#include "internal/interfaces/tag_repository.h"
#include "internal/mapper/article/article.h"
#include "internal/services/handler/cached_page.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/head.h"
#include "internal/services/handler/listed_previews.h"
#include "internal/services/handler/moved.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/origin.h"
#include "internal/services/handler/page_covers.h"
#include "internal/services/handler/paging.h"
#include "internal/services/handler/view_values.h"
#include "platform/http/ctx.h"
#include "platform/validate/utf8.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Result;
using platform::tmpl::Value;

namespace {

// The reads depend on each other: the tag gives the ID for the list, and the list gives the images
// for the covers. The first failure ends the build, so a half-filled map is never returned.
Result<Value> BuildTagPage(const interfaces::ServiceProvider& provider,
                           const platform::async::Context& context, const std::string& url,
                           const Origin& origin, std::int64_t number) {
  auto tag = provider.GetTagRepository()->GetByURL(context, url);
  // Only this read's error goes through NotFoundAs404; the later ones are passed on unchanged.
  if (!tag) return Fail(NotFoundAs404(tag.error()));
  const std::string path = "/tag/" + PathSegment(tag->URL);
  const auto& articles = *provider.GetArticleRepository();
  // ReadListed gets both ways of reading, the whole list and a slice by limit and offset, along
  // with the page size and number. The lambdas borrow `tag`, which outlives the call.
  auto read = ReadListed(
      provider.GetEnvService()->GetPageSize(), number, path,
      [&] { return articles.GetPreviewByTagID(context, tag->ID); },
      [&](std::int64_t limit, std::int64_t offset) {
        return articles.GetPreviewPageByTagID(context, tag->ID, limit, offset);
      });
  if (!read) return Fail(read.error());
  // Has to come before rendering, as the template function `cover` only looks up what was
  // prepared.
  if (auto st = PrepareCovers(provider, context, ImagesOf(read->previews)); !st) {
    return Fail(st.error());
  }
  const std::string& site = provider.GetEnvService()->GetSiteTitle();
  // From page 2 on the number joins the title, so that the pages of one tag can be told apart: tag
  // "Go" gives "Go, страница 2". The name and description stay the same on all pages.
  const std::string own = number > 1 ? tag->Tag + ", страница " + std::to_string(number) : tag->Tag;
  const Head head{.Title = TitleWithSite(own, site),
                  .Name = tag->Tag,
                  .Canonical = origin.url + ListPageURL(path, number),
                  .Description = "Статьи с тегом «" + tag->Tag + "»",
                  .Type = "website",
                  .Image = AbsoluteURL(origin, provider.GetEnvService()->GetSiteImage())};
  // The previews' texts share one block.
  platform::tmpl::TextArena texts;
  // The arena is local, yet the map may be returned: values made from it keep their texts after it
  // is gone.
  std::vector<platform::tmpl::Entry> entries{
      {"headTitle", site},
      {"headDescription", "статьи с тегом " + tag->Tag},
      {"headKeywords", "программирование, статьи, блог, " + tag->Tag},
      {"pageTitle", "Тег<br>" + tag->Tag},
      {"articles",
       ToList(mapper::article::ConvertArticlePreviewModelsToDTO(read->previews), texts)},
      {"head", ToValue(head, texts)},
      {"tagFeed",
       Value::Record({{"URL", path + "/rss.xml"}, {"Title", TitleWithSite(tag->Tag, site)}})},
  };
  // Added only when ReadListed made a paging; otherwise the map has no "pages" entry at all.
  if (read->pages) entries.emplace_back("pages", std::move(*read->pages));
  return Value::Map(std::move(entries));
}

}  // namespace

// Checks that need no database come first, so a malformed address or page number is refused before
// the cache or a repository is touched.
platform::http::Handler TagHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> platform::error::Status {
    const interfaces::Env& env = *provider->GetEnvService();
    auto origin = RequestOrigin(ctx, env);
    if (!origin) return Fail(origin.error());
    const std::string url(ctx.Params("tag"));
    // Bytes that are not UTF-8 text can name no stored tag; the database would refuse
    // them as a parameter, so it is not asked.
    if (!platform::validate::ValidUTF8(url))
      return platform::error::Status(Fail(platform::http::ErrNotFound()));
    auto number = ListPageOf(ctx, env.GetPageSize());
    if (!number) return Fail(number.error());
    // The number must be part of the key, or all pages of a tag would share one entry. For tag
    // "go", page 1 is kept under "taggo" and page 2 under "taggo?page=2", each then combined with
    // the origin by PageKey.
    auto served = RenderCachedPage(
        ctx, *provider->GetCacheService(), PageKey(ListPageKey("tag" + url, *number), *origin),
        "tag", [&] { return BuildTagPage(*provider, ctx.Context(), url, *origin, *number); });
    // The lookup is passed as a function, so the old addresses are queried only if
    // OrMovedPermanently calls it.
    return OrMovedPermanently(ctx, std::move(served), "/tag/", [&] {
      return provider->GetOldURLRepository()->FindTagURL(ctx.Context(), url);
    });
  };
}

}  // namespace blog::services::handler
