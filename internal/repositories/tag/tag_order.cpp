/*
 * Sorts tags by a folded copy of their names, working on UTF-8 bytes without any locale.
 * FoldedName builds the key and SortByName compares keys first, then the names and ids.
 */
#include "internal/repositories/tag/tag_order.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace blog::repositories {

std::string FoldedName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // A lead byte at the very end gets 0 as its follower, which lies in none of the ranges below,
    // so it is copied unchanged.
    const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0u;
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (c == 0xD0 && next >= 0x90 && next <= 0x9F) {  // А..П -> а..п
      // Small letters continue under the next lead byte: П (D0 9F) becomes D0 BF, but Р (D0 A0)
      // becomes D1 80. Each replacement is two bytes for two, so the length never changes.
      out += '\xD0';
      out += static_cast<char>(next + 0x20);
      ++i;
    } else if (c == 0xD0 && next >= 0xA0 && next <= 0xAF) {  // Р..Я -> р..я
      out += '\xD1';
      out += static_cast<char>(next - 0x20);
      ++i;
    } else if ((c == 0xD0 && next == 0x81) || (c == 0xD1 && next == 0x91)) {  // Ё, ё -> е
      out += "\xD0\xB5";
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void SortByName(std::span<models::Tag> tags) {
  std::vector<std::string> keys;
  keys.reserve(tags.size());
  for (const models::Tag& t : tags) keys.push_back(FoldedName(t.Tag));
  // Positions are sorted instead of tags, so each key is built once and stays matched to its tag.
  std::vector<std::size_t> order(tags.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(keys[a], tags[a].Tag, tags[a].ID) < std::tie(keys[b], tags[b].Tag, tags[b].ID);
  });
  std::vector<models::Tag> sorted;
  sorted.reserve(tags.size());
  for (const std::size_t i : order) sorted.push_back(std::move(tags[i]));
  // The tags were moved out above, so the span holds emptied values until this line refills it.
  std::move(sorted.begin(), sorted.end(), tags.begin());
}

}  // namespace blog::repositories
