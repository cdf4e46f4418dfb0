/*
 * Decodes UTF-8, tells word characters from the rest and folds case. The inline functions of the
 * header settle the common characters and pass the others to DecodeLongAt and IsLongWordChar.
 * Folding decodes a character, maps its code point and encodes it again, so broken input bytes
 * come out as U+FFFD.
 */
#include "platform/textsearch/words.h"

namespace platform::textsearch {

CodePoint DecodeLongAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b = byte(at);
  if (b < 0x80) return {b, 1};
  std::size_t length = 0;
  // The smallest code point each length may carry; a longer form than needed is refused at the
  // end: C0 80 decodes to 0, below 0x80.
  char32_t code = 0, least = 0;
  if ((b & 0xE0) == 0xC0) {
    length = 2, code = b & 0x1F, least = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3, code = b & 0x0F, least = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4, code = b & 0x07, least = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  if (at + length > text.size()) return {0xFFFD, 1};
  for (std::size_t i = 1; i < length; ++i) {
    // Length 1 skips only the lead byte, so a letter standing where a continuation byte was due is
    // still read on the next call.
    if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0xFFFD, 1};
  return {code, length};
}

// Meant for code points past ASCII: it answers false even for "a", which IsWordChar settles before
// calling.
bool IsLongWordChar(char32_t c) {
  // Latin-1's signs and punctuation, the general punctuation, symbols, arrows and dingbats,
  // the CJK and full-width punctuation, private use, emoji: never letters.
  if (c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;
  if (c >= 0x2E00 && c <= 0x2E7F) return false;
  if (c >= 0x3000 && c <= 0x303F) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;
  if (c >= 0xFE00 && c <= 0xFE6F) return false;
  if (c >= 0xFF00 && c <= 0xFF0F) return false;
  if (c == 0xFFFD || c >= 0x1F000) return false;
  return true;
}

bool IsUpper(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
         (c >= 0x400 && c <= 0x42F);
}

namespace {

void Append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

char32_t FoldedChar(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;  // А..Я
  // Must come before the next range, which holds 0x401 too: adding 80 there would give 0x451, "ё",
  // and not "е".
  if (c == 0x401 || c == 0x451) return 0x435;   // Ё, ё -> е
  if (c >= 0x400 && c <= 0x40F) return c + 80;  // Ѐ..Џ
  return c;
}

std::string Folded(std::string_view word) {
  std::string out;
  FoldInto(word, out);
  return out;
}

// `word` must not point into `out`, which is cleared before the first read. The limit counts
// characters, not bytes, and 0 leaves `out` empty.
void FoldInto(std::string_view word, std::string& out, std::size_t most) {
  out.clear();
  for (std::size_t at = 0; at < word.size() && most > 0; --most) {
    const CodePoint cp = DecodeAt(word, at);
    Append(out, FoldedChar(cp.code));
    at += cp.length;
  }
}

}  // namespace platform::textsearch
