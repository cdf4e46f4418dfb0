#pragma once
// What readers and search engines ask for beyond the pages: the feed's newest articles with
// their tags, and full-text search in Russian. Read-only, public articles only
// (published, their publish time come: models::IsScheduled).
//
// Every operation takes the request context first and runs exactly one statement; errors of
// the database client come back unchanged. Results are new and belong to the caller. Any
// thread may call any operation at any time.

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

// One search result: the article's preview and a fragment of its text (HTML tags removed)
// around the matches, in which the matched words stand between kMarkStart and kMarkEnd
// (characters removed from the text before, so they mark nothing else).
struct SearchHit {
  models::ArticlePreview Article;
  std::string Fragment;
};
// A public article's address and the time it was last changed (Article::UpdateTime).
struct ArticleDate {
  std::string URL;
  platform::time::Time UpdateTime;
};

inline constexpr char kMarkStart = '\x02';
inline constexpr char kMarkEnd = '\x03';

class ReaderRepository {
 public:
  virtual ~ReaderRepository() = default;

  // The `limit` newest public articles, whole, newest first.
  virtual platform::error::Result<std::vector<models::Article>> GetNewest(
      const platform::async::Context& ctx, std::int64_t limit) const = 0;
  // The tags of those same articles (one per link row), by article, each article's tags by name.
  virtual platform::error::Result<std::vector<ArticleTag>> GetNewestTags(
      const platform::async::Context& ctx, std::int64_t limit) const = 0;
  // Every public article's address and change time, newest publication first (the sitemap).
  virtual platform::error::Result<std::vector<ArticleDate>> GetArticleDates(
      const platform::async::Context& ctx) const = 0;
  // The public articles that match `query` (words as a reader types them: "шагах" finds
  // "шаги"; "a b" both, "a or b" either, "-a" without, "\"a b\"" the phrase), best first, at
  // most `limit`. A query with no searchable words matches nothing.
  virtual platform::error::Result<std::vector<SearchHit>> Search(
      const platform::async::Context& ctx, const std::string& query, std::int64_t limit) const = 0;
};

}  // namespace blog::interfaces
