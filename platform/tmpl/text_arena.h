#pragma once
// Text values that share one block of memory: a page's render map holds dozens of texts that
// are made together and dropped together, so they are laid out side by side in a few large
// blocks instead of one heap allocation (and often a second for the bytes) each.
//
//   TextArena texts(expected_bytes);
//   Value title = texts.Text(row_title);      // the bytes are copied into the block
//   Value map = Value::Record({{"Title", title}, {"Name", texts.Text("x")}});
//
// A value made here is an ordinary text value in every way: immutable, cheap to copy, safe to
// read from any number of threads, with its escaping facts and its lazily escaped HTML form.
// Each value holds a share of the blocks, so they live as long as the last value made from
// them (or the arena, whichever goes last) and are then freed at once.
//
// The arena itself is not safe for concurrent use: one thread makes the texts (a page's
// build); the values may then be handed to any thread.

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/tmpl/value.h"

namespace platform::tmpl {

class TextArena {
 public:
  // `room`: the bytes of text expected (a hint for the first block; 0 takes a default).
  explicit TextArena(std::size_t room = 0);
  TextArena(TextArena&&) noexcept = default;
  TextArena& operator=(TextArena&&) noexcept = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;
  ~TextArena() = default;

  // A text value with a copy of `text`, equal to Value(text) in kind, bytes and facts.
  Value Text(std::string_view text);

  class Blocks;  // the shared storage (text_arena.cpp)

 private:
  // Room for a text of `size` bytes with its header, in the current block or a new one.
  void* Reserve(std::size_t size);

  std::size_t room_;
  std::shared_ptr<Blocks> blocks_;
};

}  // namespace platform::tmpl
