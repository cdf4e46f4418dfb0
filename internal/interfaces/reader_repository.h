#pragma once
// What readers and search engines ask for beyond the pages: the feed's newest articles with
// their tags, and full-text search in Russian. Read-only, public articles only
// (published, their publish time come: models::IsScheduled).
//
// Every operation takes the request context first and runs exactly one statement (Search
// runs its own in a transaction that bounds its time); errors of the database client come
// back unchanged, except the outcomes of outcomes.h. Results are new and belong to the caller. Any
// thread may call any operation at any time.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/models/article.h"
#include "internal/models/tag.h"
#include "platform/async/context.h"
#include "platform/error/error.h"
#include "platform/time/time.h"

namespace blog::interfaces {

// A tag of one article.
struct ArticleTag {
  std::int64_t ArticleID = 0;
  models::Tag Tag;
};

// One match of a search: the article's preview and its text (HTML), from which the result's
// excerpt is made.
struct SearchHit {
  models::ArticlePreview Article;
  std::string Text;
};

// A page of matches: how many match in all, the query as the database read it (the printed
// tsquery, whose lexemes the excerpts mark), and the page's matches, best first.
struct SearchPage {
  std::int64_t Total = 0;
  std::string Query;
  std::vector<SearchHit> Hits;
};

// A public article's address and the time it was last changed (Article::UpdateTime).
struct ArticleDate {
  std::string URL;
  platform::time::Time UpdateTime;
};

// An uploaded picture as a feed's enclosure names it.
struct StoredPicture {
  std::string Address;    // "/media/<hash>.<extension>"
  std::string Type;       // its media type, as stored
  std::int64_t Size = 0;  // its length in bytes
};

class ReaderRepository {
 public:
  virtual ~ReaderRepository() = default;

  // The `limit` newest public articles, whole, newest first.
  virtual platform::error::Result<std::vector<models::Article>> GetNewest(
      const platform::async::Context& ctx, std::int64_t limit) const = 0;
  // The tags of those same articles (one per link row), by article, each article's tags by name.
  virtual platform::error::Result<std::vector<ArticleTag>> GetNewestTags(
      const platform::async::Context& ctx, std::int64_t limit) const = 0;
  // GetNewest and GetNewestTags for the public articles linked to the tag.
  virtual platform::error::Result<std::vector<models::Article>> GetNewestOfTag(
      const platform::async::Context& ctx, std::int64_t tag_id, std::int64_t limit) const = 0;
  virtual platform::error::Result<std::vector<ArticleTag>> GetNewestTagsOfTag(
      const platform::async::Context& ctx, std::int64_t tag_id, std::int64_t limit) const = 0;
  // The stored pictures among `addresses` (each "/media/<hash>.<extension>", the address of an
  // uploaded picture; other texts find nothing), in no particular order.
  virtual platform::error::Result<std::vector<StoredPicture>> GetPictures(
      const platform::async::Context& ctx, const std::vector<std::string>& addresses) const = 0;
  // Every public article's address and change time, newest publication first (the sitemap).
  virtual platform::error::Result<std::vector<ArticleDate>> GetArticleDates(
      const platform::async::Context& ctx) const = 0;
  // The published articles that match `tsquery` (the text of a tsquery in the "russian"
  // configuration, as platform/textsearch's ParseWebQuery makes it), best first: matched on
  // their whole text, ranked on their title and preview (then the newest first); `limit` of
  // them from `offset` on, with how many match in all (0, and no query, when the page is
  // empty). Runs in a transaction of its own in which a statement may take `timeout` at most:
  // a longer one ends with ErrTimedOut(). A tsquery text the database cannot read is the
  // client's error.
  virtual platform::error::Result<SearchPage> Search(const platform::async::Context& ctx,
                                                     const std::string& tsquery,
                                                     std::int64_t offset, std::int64_t limit,
                                                     std::chrono::milliseconds timeout) const = 0;
};

}  // namespace blog::interfaces
