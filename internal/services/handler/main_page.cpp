/*
 * Serves the blog's main page, whole or one numbered page of it, through the page cache. The
 * handler settles the origin and the page number first, since both go into the cache key, and a
 * bad Host or a malformed number ends the request before the cache is asked. BuildMainPage is the
 * callback RenderCachedPage gets for making the template's values: it reads the previews, prepares
 * their covers and then fills the record.
 */
#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/env.h"
#include "internal/mapper/article/article.h"
#include "internal/services/handler/cached_page.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/head.h"
#include "internal/services/handler/listed_previews.h"
#include "internal/services/handler/origin.h"
#include "internal/services/handler/page_covers.h"
#include "internal/services/handler/paging.h"
#include "internal/services/handler/structured_data.h"
#include "internal/services/handler/view_values.h"
#include "platform/http/ctx.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Result;
using platform::tmpl::Value;

namespace {

constexpr std::string_view kKeywords =
    "программирование, C++, PostgreSQL, Linux, веб-разработка, блог";

Result<Value> BuildMainPage(const interfaces::ServiceProvider& provider,
                            const platform::async::Context& context, const Origin& origin,
                            std::int64_t number) {
  const interfaces::Env& env = *provider.GetEnvService();
  const auto& articles = *provider.GetArticleRepository();
  auto read = ReadListed(
      env.GetPageSize(), number, "/", [&] { return articles.GetAllPreview(context); },
      [&](std::int64_t limit, std::int64_t offset) {
        return articles.GetPreviewPage(context, limit, offset);
      });
  if (!read) return Fail(read.error());
  // A failed preparation fails the page as a whole, so no record is built after it.
  if (auto st = PrepareCovers(provider, context, ImagesOf(read->previews)); !st) {
    return Fail(st.error());
  }
  const std::string& site = env.GetSiteTitle();
  // Page 1 has no name of its own and its title is the bare site title; page 2 is titled "Страница
  // 2", a dash and the site title.
  const std::string own = number > 1 ? "Страница " + std::to_string(number) : std::string();
  const Head head{.Title = own.empty() ? site : TitleWithSite(own, site),
                  .Name = site,
                  .Canonical = origin.url + ListPageURL("/", number),
                  .Description = env.GetSiteDescription(),
                  .Type = "website",
                  .Image = AbsoluteURL(origin, env.GetSiteImage())};
  // The previews' texts share one block.
  platform::tmpl::TextArena texts;
  // A vector that can still grow, because "pages" is added below only when paging is on; with
  // PAGE_SIZE 0 the record has no such key.
  std::vector<platform::tmpl::Entry> entries{
      {"headTitle", site},
      {"headDescription", env.GetSiteDescription()},
      {"headKeywords", kKeywords},
      {"pageTitle", "Список статей"},
      {"articles",
       ToList(mapper::article::ConvertArticlePreviewModelsToDTO(read->previews), texts)},
      {"head", ToValue(head, texts)},
      {"structuredData", BlogData(env, origin)},
  };
  if (read->pages) entries.emplace_back("pages", std::move(*read->pages));
  return Value::Map(std::move(entries));
}

}  // namespace

platform::http::Handler MainPageHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> platform::error::Status {
    const interfaces::Env& env = *provider->GetEnvService();
    auto origin = RequestOrigin(ctx, env);
    if (!origin) return Fail(origin.error());
    auto number = ListPageOf(ctx, env.GetPageSize());
    if (!number) return Fail(number.error());
    // The number and the host in the key keep page 2 apart from page 1, and the links made for one
    // Host apart from another's. The lambda borrows ctx, origin and number by reference, so it
    // must not be kept beyond this request.
    return RenderCachedPage(
        ctx, *provider->GetCacheService(),
        PageKey(ListPageKey("all-preview-articles", *number), *origin), "index",
        [&] { return BuildMainPage(*provider, ctx.Context(), *origin, *number); });
  };
}

}  // namespace blog::services::handler
