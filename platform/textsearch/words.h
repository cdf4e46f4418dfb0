#pragma once
// Words of a text as the search sees them: what is a letter, what begins a sentence, and lower
// case, in UTF-8. Only the scripts a Russian-language blog writes in are told apart (Latin and
// Cyrillic, with digits); every other letter is a letter with no case.
//
// Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::textsearch {

// The code point at text[at] and its length in bytes; a byte that starts no valid UTF-8
// sequence is U+FFFD of length 1.
struct CodePoint {
  char32_t code;
  std::size_t length;
};
CodePoint DecodeAt(std::string_view text, std::size_t at);

// A letter or a digit: what words are made of. Punctuation, symbols, blanks and control
// characters are not.
bool IsWordChar(char32_t c);
// A capital letter (Latin or Cyrillic).
bool IsUpper(char32_t c);

// `word` in lower case, with "ё" as "е" (as the Russian stemmer reads it).
std::string Folded(std::string_view word);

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
