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
};

struct ArticlePreview {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  platform::time::Time PublishTime;
  NullString PreviewText;
  NullString Image;
};

}  // namespace blog::models
