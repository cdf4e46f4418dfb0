// /rss.xml and /sitemap.xml: XML documents, cached like the pages (without the year: their
// bytes do not show it) and emptied by the same flush.
#include <algorithm>
#include <map>
#include <vector>

#include "internal/interfaces/cache.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/reader_repository.h"
#include "internal/interfaces/tag_repository.h"
#include "internal/services/handler/cached_page.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/head.h"
#include "internal/services/handler/origin.h"
#include "platform/http/ctx.h"
#include "platform/xml/xml.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Result;
using platform::tmpl::Value;
using platform::xml::AppendEscaped;

namespace {

constexpr std::int64_t kFeedItems = 20;
constexpr std::string_view kFeedType = "application/rss+xml; charset=utf-8";
constexpr std::string_view kSitemapType = "application/xml; charset=utf-8";

// The document is made once, when the page is built; the cached "map" holds it as a text.
PageRenderer XMLDocument(std::string_view content_type) {
  return {.render = [type = std::string(content_type)](
                        platform::http::Ctx& ctx,
                        const Value& map) { return ctx.Send(map.Find("xml")->Text(), type); },
          .shows_year = false};
}

// The latest UpdateTime of `items`; null when there are none.
template <typename T>
const platform::time::Time* LastChange(const std::vector<T>& items) {
  const auto last = std::max_element(items.begin(), items.end(), [](const T& a, const T& b) {
    return a.UpdateTime < b.UpdateTime;
  });
  return last != items.end() ? &last->UpdateTime : nullptr;
}

void Element(std::string& out, std::string_view name, std::string_view text) {
  out += '<';
  out += name;
  out += '>';
  AppendEscaped(out, text);
  out += "</";
  out += name;
  out += ">\n";
}

std::string FeedXML(const interfaces::Env& env, const Origin& origin,
                    const std::vector<models::Article>& articles,
                    const std::vector<interfaces::ArticleTag>& tags) {
  std::map<std::int64_t, std::vector<const models::Tag*>> tags_of;
  for (const auto& t : tags) tags_of[t.ArticleID].push_back(&t.Tag);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
      "xmlns:atom=\"http://www.w3.org/2005/Atom\">\n<channel>\n";
  Element(out, "title", env.GetSiteTitle());
  Element(out, "link", origin.url + "/");
  Element(out, "description", env.GetSiteDescription());
  Element(out, "language", "ru");
  out += "<atom:link href=\"";
  AppendEscaped(out, origin.url + "/rss.xml");
  out += "\" rel=\"self\" type=\"application/rss+xml\"/>\n";
  // The channel changed when its last changed item did.
  if (const auto* changed = LastChange(articles)) Element(out, "lastBuildDate", RFC822(*changed));
  for (const auto& a : articles) {
    const std::string link = origin.url + "/article/" + PathSegment(a.URL);
    out += "<item>\n";
    Element(out, "title", a.Title);
    Element(out, "link", link);
    out += "<guid isPermaLink=\"true\">";
    AppendEscaped(out, link);
    out += "</guid>\n";
    Element(out, "pubDate", RFC822(a.PublishTime));
    // RSS has no date of change of its own; feed readers take Atom's.
    Element(out, "atom:updated", a.UpdateTime.Format());
    Element(out, "description", a.PreviewText.value_or(""));
    out += "<content:encoded>";
    platform::xml::AppendCDATA(out, a.Text);
    out += "</content:encoded>\n";
    for (const models::Tag* t : tags_of[a.ID]) Element(out, "category", t->Tag);
    out += "</item>\n";
  }
  out += "</channel>\n</rss>\n";
  return out;
}

void URLEntry(std::string& out, const std::string& loc, const std::string& lastmod) {
  out += "<url><loc>";
  AppendEscaped(out, loc);
  out += "</loc>";
  if (!lastmod.empty()) {
    out += "<lastmod>";
    AppendEscaped(out, lastmod);
    out += "</lastmod>";
  }
  out += "</url>\n";
}

std::string SitemapXML(const Origin& origin, const std::vector<interfaces::ArticleDate>& articles,
                       const std::vector<models::Tag>& tags) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  // The main page lists every article's title and preview: it changed when any of them did.
  const auto* changed = LastChange(articles);
  URLEntry(out, origin.url + "/", changed != nullptr ? changed->Format() : "");
  for (const auto& a : articles) {
    URLEntry(out, origin.url + "/article/" + PathSegment(a.URL), a.UpdateTime.Format());
  }
  for (const auto& t : tags) URLEntry(out, origin.url + "/tag/" + PathSegment(t.URL), "");
  out += "</urlset>\n";
  return out;
}

}  // namespace

platform::http::Handler FeedHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> platform::error::Status {
    auto origin = RequestOrigin(ctx, *provider->GetEnvService());
    if (!origin) return Fail(origin.error());
    return ServeCachedPage(ctx, *provider->GetCacheService(), PageKey("rss.xml", *origin),
                           XMLDocument(kFeedType), [&]() -> Result<Value> {
                             const auto& reader = *provider->GetReaderRepository();
                             auto articles = reader.GetNewest(ctx.Context(), kFeedItems);
                             if (!articles) return Fail(articles.error());
                             auto tags = reader.GetNewestTags(ctx.Context(), kFeedItems);
                             if (!tags) return Fail(tags.error());
                             return Value::Map({{"xml", FeedXML(*provider->GetEnvService(), *origin,
                                                                *articles, *tags)}});
                           });
  };
}

platform::http::Handler SitemapHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> platform::error::Status {
    auto origin = RequestOrigin(ctx, *provider->GetEnvService());
    if (!origin) return Fail(origin.error());
    return ServeCachedPage(ctx, *provider->GetCacheService(), PageKey("sitemap.xml", *origin),
                           XMLDocument(kSitemapType), [&]() -> Result<Value> {
                             auto articles =
                                 provider->GetReaderRepository()->GetArticleDates(ctx.Context());
                             if (!articles) return Fail(articles.error());
                             auto tags = provider->GetTagRepository()->GetAllUsed(ctx.Context());
                             if (!tags) return Fail(tags.error());
                             return Value::Map({{"xml", SitemapXML(*origin, *articles, *tags)}});
                           });
  };
}

}  // namespace blog::services::handler
