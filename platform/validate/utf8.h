#pragma once
// Small UTF-8 helpers the rule checks and the message formatting need: counting code points,
// decoding one code point, and the simple upper-case mapping of a message's first letter.
// All functions are pure and may be called from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::validate {

// One decoded code point and the number of bytes it took. A malformed sequence (stray
// continuation byte, truncated or overlong sequence, surrogate, value above U+10FFFF)
// decodes as U+FFFD taking one byte, so every byte of a text is consumed exactly once.
struct Decoded {
  char32_t code_point;
  std::size_t size;
};

// Decodes the code point starting at `text[pos]`; `pos` must be less than text.size().
Decoded DecodeAt(std::string_view text, std::size_t pos);

// True when `text` is well-formed UTF-8 throughout: no sequence that DecodeAt reads as
// malformed. The empty text is well formed.
bool ValidUTF8(std::string_view text);

// The number of code points in `text`; each byte of a malformed sequence counts as one.
std::size_t CountCodePoints(std::string_view text);

// Appends the UTF-8 form of `cp` (which must be a valid scalar value) to `out`.
void AppendUTF8(std::string& out, char32_t cp);

// The simple (one-to-one) upper-case mapping of `cp` for Latin, Latin-1, Greek and Cyrillic
// letters; every other code point maps to itself.
char32_t SimpleUpper(char32_t cp);

// `text` with its first code point replaced by SimpleUpper of it; the rest is unchanged.
// A text that starts with a malformed sequence is returned unchanged.
std::string UpperFirst(std::string_view text);

}  // namespace platform::validate
