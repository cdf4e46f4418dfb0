#pragma once
// The output of one render: a string written through a cursor into the room it has, so that
// literal text and fields are copied without the string's bookkeeping for each append.
// Internal to platform/tmpl.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform::tmpl::detail {

// The zero bytes after each literal of a compiled template, and the block a literal is
// copied in: a literal's copy may read up to kPad bytes past its end.
inline constexpr std::size_t kPad = 16;

// Writes into `out` from its current end. While an Output is open, out.size() is its capacity
// and the bytes past the cursor are unspecified; Close (or the destructor) gives the string
// exactly what was written. Writers that append to a string reach it through Flush and
// Resume. One thread; the string must not be touched otherwise while open.
class Output {
 public:
  explicit Output(std::string& out);
  ~Output() { Close(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The cursor and the end of the room. Code that writes through a local copy of the cursor
  // stores it back with `w = ...` before anything else writes.
  char* w = nullptr;
  char* end = nullptr;

  // Room for at least `n` bytes from the cursor `at`: the cursor afterwards (the buffer may
  // have moved). The room grows at least twofold.
  [[gnu::noinline]] char* Grow(char* at, std::size_t n);

  // `n` bytes at `p`, copied at the cursor.
  void Append(const char* p, std::size_t n) {
    if (static_cast<std::size_t>(end - w) < n) [[unlikely]]
      w = Grow(w, n);
    w = Copy(w, p, n);
  }
  // A literal of a compiled template (followed by kPad readable bytes), copied at the cursor.
  void AppendLiteral(const char* p, std::size_t n) {
    if (static_cast<std::size_t>(end - w) < n + kPad) [[unlikely]]
      w = Grow(w, n + kPad);
    w = CopyLiteral(w, p, n);
  }

  // The string holding exactly what was written, for a writer that appends to it; Resume
  // must follow before the cursor is used again.
  std::string& Flush() {
    out_.resize(static_cast<std::size_t>(w - out_.data()));
    return out_;
  }
  // Takes the string's room again after Flush, with the cursor at its end.
  void Resume();
  // Gives the string exactly what was written; the Output is not used after.
  void Close() {
    if (w != nullptr) out_.resize(static_cast<std::size_t>(w - out_.data()));
    w = end = nullptr;
  }

  // Copies `n` bytes to `w` and returns the end: fields of up to a few lines inline with word
  // or block moves (the last block overlapping the one before), longer ones with memcpy.
  // Inline, the copies of typical fields (titles, previews) take markedly less time than
  // calls of memcpy do, for the same number of instructions.
  static char* Copy(char* w, const char* p, std::size_t n) {
    if (n > kShortCopy) return static_cast<char*>(std::memcpy(w, p, n)) + n;
    return CopyShort(w, p, n);
  }
  // The bytes CopyShort copies at most.
  static constexpr std::size_t kShortCopy = 128;
  // Copy for `n` of at most kShortCopy; 16 to 32 bytes in two blocks that overlap.
  static char* CopyShort(char* w, const char* p, std::size_t n) {
    if (n > 32) {
      for (std::size_t i = 0; i + 16 < n; i += 16) Block(w + i, p + i);
      Block(w + n - 16, p + n - 16);
    } else if (n >= 16) {
      Block(w, p);
      Block(w + n - 16, p + n - 16);
    } else if (n >= 8) {
      std::uint64_t a, b;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
      std::memcpy(w, &a, 8);
      std::memcpy(w + n - 8, &b, 8);
    } else if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      std::memcpy(w, &a, 4);
      std::memcpy(w + n - 4, &b, 4);
    } else {
      for (std::size_t i = 0; i < n; ++i) w[i] = p[i];
    }
    return w + n;
  }
  // Copies the literal of `n` bytes at `p` to `w` (a short one in whole blocks, at least one)
  // and returns the end of the literal. The blocks read up to kPad bytes past it (literals are
  // padded) and write as far past it: the caller has room for n + kPad bytes, and what lands after
  // the literal is written over next or left past the end.
  static char* CopyLiteral(char* w, const char* p, std::size_t n) {
    if (n > 64) return static_cast<char*>(std::memcpy(w, p, n)) + n;
    std::size_t i = 0;
    do {
      std::memcpy(w + i, p + i, kPad);
      i += kPad;
    } while (i < n);
    return w + n;
  }

 private:
  // 16 bytes from `p` to `w`, read whole before they are written.
  static void Block(char* w, const char* p) {
    char b[16];
    std::memcpy(b, p, 16);
    std::memcpy(w, b, 16);
  }

  std::string& out_;
};

}  // namespace platform::tmpl::detail
