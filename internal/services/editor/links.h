#pragma once
// Internal to the editor: the link changes of an article save.

#include <cstdint>
#include <span>
#include <vector>

#include "internal/models/tag.h"

namespace blog::services::editor {

struct LinkChanges {
  std::vector<std::int64_t> add;     // chosen ids not linked yet, in posted order, each once
  std::vector<std::int64_t> remove;  // linked ids not chosen, in stored order, each once
};

// From the article's current tags (as GetByArticleID lists them) and the posted ids.
LinkChanges WorkOutLinkChanges(std::span<const models::Tag> current,
                               std::span<const std::int64_t> posted);

// `ids` without repeats, first occurrences kept in order.
std::vector<std::int64_t> Distinct(std::span<const std::int64_t> ids);

}  // namespace blog::services::editor
