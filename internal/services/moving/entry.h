#pragma once
// What every import hands to the writer (import.h): one article taken from elsewhere, already
// in this blog's terms, and the summary the import reports.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/models/article.h"
#include "internal/models/article_source.h"
#include "internal/models/import.h"

namespace blog::services::moving {

// A tag as the other blog has it: its address segment and its name.
struct EntryTag {
  std::string Slug;
  std::string Name;
};

// Where the local file named by a reference in an entry's body or picture is (a path under the
// folder the import was given), or nothing when it is not there. References the finder does
// not know (another site's pictures) give nothing too.
using FindPicture = std::function<std::optional<std::string>(std::string_view reference)>;

struct Entry {
  std::string Origin;  // recorded with the article: the same origin is the same article
  std::string Label;  // how the summary names it: "«Заголовок» (запись 12)", "posts/a.md"
  // Title, PublishTime, IsActive, PreviewText, MetaDescription, and Image as the other blog
  // names the picture (a reference FindPicture may know); URL and Text are set by the writer.
  models::Article Article;
  std::string Slug;     // the address wanted, before "-2" is added for one that is taken
  models::Source Body;  // as the article's source; its picture references are rewritten
  std::vector<EntryTag> Tags;
  FindPicture Find;  // none: the entry's pictures are left as they are
};

using Summary = models::ImportSummary;

// How far an import has come: `done` of `total` articles (total 0 while not known).
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

}  // namespace blog::services::moving
