/*
 * Turns two id lists into the smallest set of link changes, or one list into its distinct ids,
 * using hash sets only for membership tests, so the order of each result comes from its input.
 */
#include "internal/services/editor/links.h"

#include <algorithm>
#include <unordered_set>

namespace blog::services::editor {

std::vector<std::int64_t> Distinct(std::span<const std::int64_t> ids) {
  std::vector<std::int64_t> out;
  std::unordered_set<std::int64_t> seen;
  for (std::int64_t id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

LinkChanges WorkOutLinkChanges(std::span<const models::Tag> current,
                               std::span<const std::int64_t> posted) {
  std::unordered_set<std::int64_t> chosen(posted.begin(), posted.end());
  std::unordered_set<std::int64_t> linked;
  LinkChanges changes;
  for (const models::Tag& tag : current) {
    // A tag listed twice counts once, at its first place.
    if (!linked.insert(tag.ID).second) continue;
    if (!chosen.contains(tag.ID)) changes.remove.push_back(tag.ID);
  }
  for (std::int64_t id : Distinct(posted)) {
    if (!linked.contains(id)) changes.add.push_back(id);
  }
  return changes;
}

}  // namespace blog::services::editor
