#pragma once
// What the owner writes an article in: its source and the source's format, kept beside the
// article (table article_source) while the article's text holds the HTML made from it; and
// the earlier versions that saves replaced (table article_revision).
// Plain values, copied freely.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/models/media.h"
#include "platform/time/time.h"

namespace blog::models {

enum class SourceFormat { kHTML, kMarkdown };

// "html" or "markdown": the format's name in forms and in the database.
constexpr std::string_view FormatName(SourceFormat format) {
  return format == SourceFormat::kMarkdown ? "markdown" : "html";
}

// The format named `name` exactly ("html", "markdown"); nothing for any other text.
constexpr std::optional<SourceFormat> ParseFormat(std::string_view name) {
  if (name == "markdown") return SourceFormat::kMarkdown;
  if (name == "html") return SourceFormat::kHTML;
  return std::nullopt;
}

// An article's body as written.
struct Source {
  SourceFormat Format = SourceFormat::kHTML;
  std::string Text;
  // Not stored: the page shows a picture (the article's cover) above the text, so that the
  // text's first picture is never on the first screen.
  bool UnderCover = false;
  // Not stored: the facts of pictures the text shows that the caller stored in a transaction
  // still open (an import), which the pipeline's own reading cannot see yet.
  std::vector<PictureFacts> KnownPictures{};
};

// A stored source: the article's, with the moment it was last saved.
struct ArticleSource {
  std::int64_t ArticleID = 0;
  Source Body;
  platform::time::Time SavedAt;
};

// An earlier version of an article: what a save replaced.
struct Revision {
  std::int64_t ID = 0;
  std::int64_t ArticleID = 0;
  std::string Title;
  Source Body;                   // empty Text in lists, which leave the source out
  platform::time::Time SavedAt;  // when this version was saved
};

}  // namespace blog::models
