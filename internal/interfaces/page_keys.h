#pragma once
// The page cache's keys of the pages beside an article's own (interfaces::ArticlePageBase, in
// cache.h) that show its body or its last change: the feeds and the sitemap. The handlers store
// those pages under these keys (with the Host's group after a blank when the site has no public
// origin, handler/origin.h: PageKey); a change of an article's body alone empties just them
// (services/editor). Plain functions of their arguments.

#include <string>
#include <string_view>

namespace blog::interfaces {

// The feed of the newest articles.
inline std::string FeedKey() {
  return "rss.xml";
}
// The feed of the articles with the tag at `url`.
inline std::string TagFeedKey(std::string_view url) {
  return "tag" + std::string(url) + "/rss.xml";
}
inline std::string SitemapKey() {
  return "sitemap.xml";
}

}  // namespace blog::interfaces
