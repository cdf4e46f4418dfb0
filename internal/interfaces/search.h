#pragma once
// Full-text search of the published articles in Russian, within bounds: at most
// kSearchMaxTerms distinct words of a query are searched for; each search has a time limit of
// its own; only so many run at once; and answers to repeated queries are kept until the page
// cache's next flush (never when the page cache is off).
//
// Any thread may call Find at any time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "internal/models/article.h"
#include "platform/async/context.h"
#include "platform/error/error.h"
#include "platform/textsearch/excerpt.h"

namespace blog::interfaces {

inline constexpr std::size_t kSearchMaxTerms = 8;

struct SearchResult {
  models::ArticlePreview Article;
  platform::textsearch::Marked Title;    // the title, the words found marked
  platform::textsearch::Marked Excerpt;  // sentences of the text around the words found
};

struct SearchAnswer {
  std::int64_t Total = 0;             // matches on every page; 0 when this page is empty
  std::vector<SearchResult> Results;  // this page's, best first
  bool TermsCut = false;  // the query had more distinct words than a search takes: the first
                          // kSearchMaxTerms of them were searched for
};

// As many searches as may run at once are running (still after a moment's wait): try again
// later. Text: "search: too many searches at once".
inline const platform::error::Error& ErrSearchBusy() {
  static const platform::error::Error error("search: too many searches at once");
  return error;
}

// The search ran past its time limit: the query asks too much of the database. Text:
// "search: the query took too long".
inline const platform::error::Error& ErrSearchTooComplex() {
  static const platform::error::Error error("search: the query took too long");
  return error;
}

class Search {
 public:
  virtual ~Search() = default;

  // Page `page` (from 1) of `per_page` results (1 to 50) for `typed`, the query as a reader
  // typed it (platform/textsearch/query.h: its syntax; the last word a prefix). A query without
  // a word matches nothing and asks the database nothing. The answer is shared and never
  // changes. Errors: ErrSearchBusy(), ErrSearchTooComplex(), and those of the reader
  // repository (ErrUnavailable(), ErrCancelled(), ...).
  virtual platform::error::Result<std::shared_ptr<const SearchAnswer>> Find(
      const platform::async::Context& ctx, std::string_view typed, std::int64_t page,
      std::int64_t per_page) const = 0;

  // Figures for the metrics: searches running in the database now and how many may, those
  // refused as busy and those that ran too long since the start, the answers given from the
  // kept ones, and the bytes kept now.
  struct Stats {
    std::int64_t running = 0;
    std::int64_t slots = 0;
    std::uint64_t refused = 0;
    std::uint64_t too_complex = 0;
    std::uint64_t kept_answers = 0;
    std::uint64_t kept_bytes = 0;
  };
  virtual Stats GetStats() const = 0;
};

}  // namespace blog::interfaces
