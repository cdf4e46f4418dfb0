#pragma once
// Changes to a text gathered as positions and ranges of the original and applied in one
// pass, so that a reader of the original (tokenizer.h) can plan its edits while it reads,
// without positions shifting under it.
//
//   Edits edits;
//   edits.Insert(tag.name_end, " id=\"intro\"");
//   edits.Replace(block.begin, block.end, highlighted);
//   std::string changed = edits.Apply(html);
//
// A value; not for concurrent use.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::html {

class Edits {
 public:
  // Inserts `text` at position `at` of the original. Insertions at one position keep their
  // order, and come before a replacement that begins there.
  void Insert(std::size_t at, std::string text);
  // Replaces the original's bytes [begin, end) with `text`.
  void Replace(std::size_t begin, std::size_t end, std::string text);

  bool Empty() const { return edits_.empty(); }

  // The original with every edit applied. An edit that overlaps one before it (by position)
  // is dropped, as is one that reaches past the original's end.
  std::string Apply(std::string_view original) const;

 private:
  struct Edit {
    std::size_t begin, end;
    std::string text;
  };
  std::vector<Edit> edits_;
};

}  // namespace platform::html
