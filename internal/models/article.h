#pragma once
// Stored article records: one row of the article table (Article) and the part of it that
// article lists need (ArticlePreview). Plain values, copied freely.
//
// A nullable text is std::optional<std::string>: std::nullopt is SQL NULL, a present value is
// stored as written, the empty text included. Readers that want "absent reads as empty" use
// value_or("").

#include <cstdint>
#include <optional>
#include <string>

#include "platform/time/time.h"

namespace blog::models {

using NullString = std::optional<std::string>;

struct Article {
  std::int64_t ID = 0;  // row id; 0 before the article is stored
  std::string URL;      // address segment: the page is /article/<URL>
  std::string Title;
  platform::time::Time PublishTime;  // keeps the offset it was read or parsed with
  std::string Text;
  NullString PreviewText;
  bool IsActive = false;  // published
  NullString Image;       // URI of the picture
  NullString MetaKeywords;
  NullString MetaDescription;
  // When the article was last changed as readers count it: its last save, but never before
  // its publication (an article saved before its scheduled time counts as changed then).
  // Read from the database only; saves set it themselves. The zero time in a record that was
  // not read.
  platform::time::Time UpdateTime;
};

// An article is public once it is published and its publish time has come; until then, a
// published article is scheduled. Public pages, feeds, the sitemap and search show only
// public articles. For any record with IsActive and PublishTime (an Article, a form, a view).
template <typename A>
bool IsScheduled(const A& a, const platform::time::Time& now) {
  return a.IsActive && a.PublishTime > now;
}

struct ArticlePreview {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  platform::time::Time PublishTime;
  NullString PreviewText;
  NullString Image;
};

}  // namespace blog::models
