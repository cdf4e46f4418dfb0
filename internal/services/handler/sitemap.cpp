// /sitemap.xml: cached like the pages and emptied by the same flush.
#include "internal/interfaces/cache.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/page_keys.h"
#include "internal/interfaces/reader_repository.h"
#include "internal/interfaces/tag_repository.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/origin.h"
#include "internal/services/handler/xml_page.h"
#include "platform/http/ctx.h"
#include "platform/xml/xml.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Result;
using platform::tmpl::Value;
using platform::xml::AppendEscaped;

namespace {

constexpr std::string_view kSitemapType = "application/xml; charset=utf-8";

// Both texts are escaped here, so callers pass them raw; an '&' in an address would otherwise
// break the document. An empty `lastmod` leaves the whole element out.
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

// Writes the main page first, then the articles and the tags in the order they were given, all
// into one string.
std::string SitemapXML(const Origin& origin, const std::vector<interfaces::ArticleDate>& articles,
                       const std::vector<models::Tag>& tags) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  // The main page lists every article's title and preview: it changed when any of them did.
  const auto* changed = LastChange(articles);
  // When LastChange gives null, there is no date to tell and the main page is listed without one.
  URLEntry(out, origin.url + "/", changed != nullptr ? changed->Format() : "");
  for (const auto& a : articles) {
    // Two encodings follow one another: PathSegment for the place in the path, then the XML
    // escaping in URLEntry.
    URLEntry(out, origin.url + "/article/" + PathSegment(a.URL), a.UpdateTime.Format());
  }
  // Tags are passed with no date, so their entries hold an address alone.
  for (const auto& t : tags) URLEntry(out, origin.url + "/tag/" + PathSegment(t.URL), "");
  out += "</urlset>\n";
  return out;
}

}  // namespace

// The origin is settled before the cache is asked, because it is part of the cache key and of
// every address in the document: a copy made for one origin must not be served for another. The
// builder borrows `ctx` and `origin` by reference, so it may only run while this handler does. If
// either read fails, its error is returned and no partial sitemap is made.
platform::http::Handler SitemapHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> platform::error::Status {
    auto origin = RequestOrigin(ctx, *provider->GetEnvService());
    if (!origin) return Fail(origin.error());
    return ServeCachedPage(
        ctx, *provider->GetCacheService(), PageKey(interfaces::SitemapKey(), *origin),
        XMLDocument(kSitemapType), [&]() -> Result<Value> {
          auto articles = provider->GetReaderRepository()->GetArticleDates(ctx.Context());
          if (!articles) return Fail(articles.error());
          auto tags = provider->GetTagRepository()->GetAllUsed(ctx.Context());
          if (!tags) return Fail(tags.error());
          return Value::Map({{"xml", SitemapXML(*origin, *articles, *tags)}});
        });
  };
}

}  // namespace blog::services::handler
