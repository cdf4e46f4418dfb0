#pragma once
// Words of a text as the search sees them: what is a letter, what begins a sentence, and lower
// case, in UTF-8. Only the scripts a Russian-language blog writes in are told apart (Latin and
// Cyrillic, with digits); every other letter is a letter with no case.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::textsearch {

// The code point at text[at] and its length in bytes; a byte that starts no valid UTF-8
// sequence is U+FFFD of length 1.
struct CodePoint {
  char32_t code;
  std::size_t length;
};
CodePoint DecodeLongAt(std::string_view text, std::size_t at);
inline CodePoint DecodeAt(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) return {b, 1};
  // Two bytes (Cyrillic and the other alphabets) without a call.
  if ((b & 0xE0) == 0xC0 && b >= 0xC2 && at + 1 < text.size()) {
    const auto c = static_cast<unsigned char>(text[at + 1]);
    if ((c & 0xC0) == 0x80) return {static_cast<char32_t>(((b & 0x1F) << 6) | (c & 0x3F)), 2};
  }
  return DecodeLongAt(text, at);
}

// A letter or a digit: what words are made of. Punctuation, symbols, blanks and control
// characters are not.
bool IsLongWordChar(char32_t c);
inline bool IsWordChar(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c >= 0x400 && c <= 0x52F) return true;  // Cyrillic, without a call
  return IsLongWordChar(c);
}
// A capital letter (Latin or Cyrillic).
bool IsUpper(char32_t c);

// `word` in lower case, with "ё" as "е" (as the Russian stemmer reads it).
std::string Folded(std::string_view word);
// The code point `c` so.
char32_t FoldedChar(char32_t c);
// The same, written over `out`, of the first `most` characters of `word` at most.
void FoldInto(std::string_view word, std::string& out, std::size_t most = SIZE_MAX);

// Calls `visit(begin, end)` for every word of `text` (a run of word characters; a hyphen or an
// apostrophe ends a word), byte offsets, in order.
template <typename Visit>
void ForEachWord(std::string_view text, Visit&& visit) {
  std::size_t at = 0, start = std::string_view::npos;
  while (at < text.size()) {
    const CodePoint cp = DecodeAt(text, at);
    if (IsWordChar(cp.code)) {
      if (start == std::string_view::npos) start = at;
    } else if (start != std::string_view::npos) {
      visit(start, at);
      start = std::string_view::npos;
    }
    at += cp.length;
  }
  if (start != std::string_view::npos) visit(start, text.size());
}

}  // namespace platform::textsearch
