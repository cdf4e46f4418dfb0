// /rss.xml and /tag/:tag/rss.xml: RSS 2.0 of the newest public articles (of one tag), cached
// like the pages (without the year: their bytes do not show it) and emptied by the same flush.
// Each item carries the article's body with every link made absolute, since a feed reader
// shows it away from the site, without the headings' anchor links (a reader would see their
// "#" signs), and its picture as an enclosure with its type and length.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internal/interfaces/cache.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/old_url_repository.h"
#include "internal/interfaces/page_keys.h"
#include "internal/interfaces/reader_repository.h"
#include "internal/interfaces/tag_repository.h"
#include "internal/services/body/anchors.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/head.h"
#include "internal/services/handler/moved.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/origin.h"
#include "internal/services/handler/xml_page.h"
#include "platform/html/urls.h"
#include "platform/http/ctx.h"
#include "platform/http/static_files.h"
#include "platform/validate/utf8.h"
#include "platform/xml/xml.h"

namespace blog::services::handler {

using platform::error::Fail;
using platform::error::Result;
using platform::tmpl::Value;
using platform::xml::AppendEscaped;

namespace {

constexpr std::int64_t kFeedItems = 20;
constexpr std::string_view kFeedType = "application/rss+xml; charset=utf-8";

// What a feed says about itself.
struct Channel {
  std::string title, link, description, self;
};

// An article's picture as an enclosure: its media type and length in bytes (0 when it cannot
// be known: a picture on another site).
struct Enclosure {
  std::string type;
  std::uint64_t length = 0;
};
using Enclosures = std::map<std::string, Enclosure, std::less<>>;

// "/media/<64 hex digits>.<letters and digits>": the address of an uploaded picture.
bool IsMediaAddress(std::string_view image) {
  constexpr std::string_view kPrefix = "/media/";
  if (!image.starts_with(kPrefix) || image.size() < kPrefix.size() + 66) return false;
  const std::string_view hash = image.substr(kPrefix.size(), 64);
  const std::string_view ext = image.substr(kPrefix.size() + 65);
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto alnum = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  return std::all_of(hash.begin(), hash.end(), hex) && image[kPrefix.size() + 64] == '.' &&
         !ext.empty() && std::all_of(ext.begin(), ext.end(), alnum);
}

// The enclosures of the articles' pictures: uploaded ones as stored, the site's own static
// files by their size on disk (once per build of the feed, not per request), any other by
// the type its name tells.
Result<Enclosures> ReadEnclosures(const interfaces::ReaderRepository& reader,
                                  const platform::async::Context& context,
                                  const std::vector<models::Article>& articles,
                                  const std::string& web_dir) {
  Enclosures out;
  std::vector<std::string> uploaded;
  for (const auto& a : articles) {
    const std::string& image = a.Image.value_or("");
    if (image.empty() || out.contains(image)) continue;
    if (IsMediaAddress(image)) {
      uploaded.push_back(image);
      continue;
    }
    const std::string_view path = std::string_view(image).substr(0, image.find_first_of("?#"));
    Enclosure enclosure{.type = std::string(platform::http::ContentTypeFor(path)), .length = 0};
    if (image.starts_with("/") && !image.starts_with("//")) {
      const auto size = platform::http::StaticFileSize(web_dir, path);
      if (!size) continue;  // no such file on the site: nothing to enclose
      enclosure.length = *size;
    }
    out.emplace(image, std::move(enclosure));
  }
  if (uploaded.empty()) return out;
  auto stored = reader.GetPictures(context, uploaded);
  if (!stored) return Fail(stored.error());
  for (auto& p : *stored) {
    out.emplace(std::move(p.Address),
                Enclosure{.type = std::move(p.Type), .length = static_cast<std::uint64_t>(p.Size)});
  }
  return out;
}

void Item(std::string& out, const Origin& origin, const models::Article& a,
          const std::vector<const models::Tag*>& tags, const Enclosures& enclosures) {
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
  platform::xml::AppendCDATA(
      out,
      platform::html::RewriteURLs(body::WithoutHeadingAnchors(a.Text), [&](std::string_view url) {
        return AbsoluteInBody(origin, link, url);
      }));
  out += "</content:encoded>\n";
  if (const auto it = enclosures.find(a.Image.value_or("")); it != enclosures.end()) {
    out += "<enclosure url=\"";
    AppendEscaped(out, AbsoluteURL(origin, it->first));
    out += "\" length=\"" + std::to_string(it->second.length) + "\" type=\"";
    AppendEscaped(out, it->second.type);
    out += "\"/>\n";
  }
  for (const models::Tag* t : tags) Element(out, "category", t->Tag);
  out += "</item>\n";
}

std::string FeedXML(const Channel& channel, const Origin& origin,
                    const std::vector<models::Article>& articles,
                    const std::vector<interfaces::ArticleTag>& tags, const Enclosures& enclosures) {
  std::map<std::int64_t, std::vector<const models::Tag*>> tags_of;
  for (const auto& t : tags) tags_of[t.ArticleID].push_back(&t.Tag);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
      "xmlns:atom=\"http://www.w3.org/2005/Atom\">\n<channel>\n";
  Element(out, "title", channel.title);
  Element(out, "link", channel.link);
  Element(out, "description", channel.description);
  Element(out, "language", "ru");
  out += "<atom:link href=\"";
  AppendEscaped(out, channel.self);
  out += "\" rel=\"self\" type=\"application/rss+xml\"/>\n";
  // The channel changed when its last changed item did.
  if (const auto* changed = LastChange(articles)) Element(out, "lastBuildDate", RFC822(*changed));
  for (const auto& a : articles) Item(out, origin, a, tags_of[a.ID], enclosures);
  out += "</channel>\n</rss>\n";
  return out;
}

// The feed's map from its reads: the newest articles, their tags, their pictures.
Result<Value> FeedMap(const interfaces::ReaderRepository& reader,
                      const platform::async::Context& context, const Channel& channel,
                      const Origin& origin, const std::string& web_dir,
                      Result<std::vector<models::Article>> articles,
                      const std::function<Result<std::vector<interfaces::ArticleTag>>()>& tags) {
  if (!articles) return Fail(articles.error());
  auto linked = tags();
  if (!linked) return Fail(linked.error());
  auto enclosures = ReadEnclosures(reader, context, *articles, web_dir);
  if (!enclosures) return Fail(enclosures.error());
  return Value::Map({{"xml", FeedXML(channel, origin, *articles, *linked, *enclosures)}});
}

}  // namespace

platform::http::Handler FeedHandler(Provider provider, std::string web_dir) {
  return [provider, web_dir](platform::http::Ctx& ctx) -> platform::error::Status {
    const interfaces::Env& env = *provider->GetEnvService();
    auto origin = RequestOrigin(ctx, env);
    if (!origin) return Fail(origin.error());
    return ServeCachedPage(
        ctx, *provider->GetCacheService(), PageKey(interfaces::FeedKey(), *origin),
        XMLDocument(kFeedType), [&]() -> Result<Value> {
          const auto& reader = *provider->GetReaderRepository();
          const Channel channel{.title = env.GetSiteTitle(),
                                .link = origin->url + "/",
                                .description = env.GetSiteDescription(),
                                .self = origin->url + "/rss.xml"};
          return FeedMap(reader, ctx.Context(), channel, *origin, web_dir,
                         reader.GetNewest(ctx.Context(), kFeedItems),
                         [&] { return reader.GetNewestTags(ctx.Context(), kFeedItems); });
        });
  };
}

platform::http::Handler TagFeedHandler(Provider provider, std::string web_dir) {
  return [provider, web_dir](platform::http::Ctx& ctx) -> platform::error::Status {
    const interfaces::Env& env = *provider->GetEnvService();
    auto origin = RequestOrigin(ctx, env);
    if (!origin) return Fail(origin.error());
    const std::string url(ctx.Params("tag"));
    // Bytes that are not UTF-8 text can name no stored tag.
    if (!platform::validate::ValidUTF8(url))
      return platform::error::Status(Fail(platform::http::ErrNotFound()));
    auto served = ServeCachedPage(
        ctx, *provider->GetCacheService(), PageKey(interfaces::TagFeedKey(url), *origin),
        XMLDocument(kFeedType), [&]() -> Result<Value> {
          auto tag = provider->GetTagRepository()->GetByURL(ctx.Context(), url);
          if (!tag) return Fail(NotFoundAs404(tag.error()));
          const auto& reader = *provider->GetReaderRepository();
          const std::string page = origin->url + "/tag/" + PathSegment(tag->URL);
          const Channel channel{.title = TitleWithSite(tag->Tag, env.GetSiteTitle()),
                                .link = page,
                                .description = "Статьи с тегом «" + tag->Tag + "»",
                                .self = page + "/rss.xml"};
          return FeedMap(reader, ctx.Context(), channel, *origin, web_dir,
                         reader.GetNewestOfTag(ctx.Context(), tag->ID, kFeedItems), [&] {
                           return reader.GetNewestTagsOfTag(ctx.Context(), tag->ID, kFeedItems);
                         });
        });
    return OrMovedPermanently(
        ctx, std::move(served), "/tag/",
        [&] { return provider->GetOldURLRepository()->FindTagURL(ctx.Context(), url); },
        "/rss.xml");
  };
}

}  // namespace blog::services::handler
