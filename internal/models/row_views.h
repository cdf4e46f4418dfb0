#pragma once
// Stored records as views: the fields of Article, ArticlePreview and Tag with every text a
// std::string_view, for code that turns a row into something else at once (a page's template
// values) without a record of its own in between. A view borrows: its texts point into the
// row it was read from (alive only during the call it is handed to, see the repositories'
// Visit operations) or into the record it was made from (ViewOf: alive as long as that record).
// Absent nullable texts are std::nullopt, as in the records.

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/models/article.h"
#include "internal/models/tag.h"
#include "platform/time/time.h"

namespace blog::models {

using NullStringView = std::optional<std::string_view>;

struct ArticleView {
  std::int64_t ID = 0;
  std::string_view URL;
  std::string_view Title;
  platform::time::Time PublishTime;
  std::string_view Text;
  NullStringView PreviewText;
  bool IsActive = false;
  NullStringView Image;
  NullStringView MetaKeywords;
  NullStringView MetaDescription;
  platform::time::Time UpdateTime;
};

struct ArticlePreviewView {
  std::int64_t ID = 0;
  std::string_view URL;
  std::string_view Title;
  platform::time::Time PublishTime;
  NullStringView PreviewText;
  NullStringView Image;
};

struct TagView {
  std::int64_t ID = 0;
  std::string_view Tag;
  std::string_view URL;
};

inline NullStringView ViewOf(const NullString& text) {
  return text ? NullStringView(*text) : std::nullopt;
}
inline ArticleView ViewOf(const Article& a) {
  return {a.ID,
          a.URL,
          a.Title,
          a.PublishTime,
          a.Text,
          ViewOf(a.PreviewText),
          a.IsActive,
          ViewOf(a.Image),
          ViewOf(a.MetaKeywords),
          ViewOf(a.MetaDescription),
          a.UpdateTime};
}
inline ArticlePreviewView ViewOf(const ArticlePreview& p) {
  return {p.ID, p.URL, p.Title, p.PublishTime, ViewOf(p.PreviewText), ViewOf(p.Image)};
}
inline TagView ViewOf(const Tag& t) {
  return {t.ID, t.Tag, t.URL};
}

}  // namespace blog::models
