#include "internal/helpers/reading/reading.h"

#include <cstdint>

namespace blog::helpers::reading {

namespace {

bool IsAsciiWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A code point past ASCII that is a letter or digit of some script: everything but the
// blocks of spaces, punctuation and symbols that texts use between words.
bool IsWordCodePoint(std::uint32_t cp) {
  if (cp >= 0x80 && cp <= 0xBF) return false;      // Latin-1 punctuation, no-break space
  if (cp == 0xD7 || cp == 0xF7) return false;      // × ÷
  if (cp >= 0x2000 && cp <= 0x2BFF) return false;  // spaces, dashes, quotes, arrows, symbols
  if (cp >= 0x3000 && cp <= 0x303F) return false;  // CJK punctuation
  if (cp >= 0xFE30 && cp <= 0xFE4F) return false;
  if (cp >= 0xFF00 && cp <= 0xFF0F) return false;
  return cp != 0xFEFF && cp != 0xFFFD;
}

// The code point at `at` and its length in bytes (1 for a byte that begins no sequence).
std::uint32_t CodePointAt(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  if (length == 1 || at + length > text.size()) {
    length = 1;
    return 0xFFFD;
  }
  std::uint32_t cp = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(at + i) & 0x3F);
  return cp;
}

// Whether "<" followed by `next` begins a tag, an end tag, a comment or a declaration.
bool OpensMarkup(char next) {
  return (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '/' ||
         next == '!' || next == '?';
}

// Where markup that starts at `at` ("<...>", a comment, a script or style with its content)
// ends.
std::size_t SkipMarkup(std::string_view html, std::size_t at) {
  if (html.compare(at, 4, "<!--") == 0) {
    const std::size_t end = html.find("-->", at + 4);
    return end == std::string_view::npos ? html.size() : end + 3;
  }
  for (std::string_view raw : {"script", "style"}) {
    if (html.size() > at + raw.size() && html.compare(at + 1, raw.size(), raw) == 0) {
      const std::string close = "</" + std::string(raw);
      const std::size_t end = html.find(close, at);
      if (end == std::string_view::npos) return html.size();
      const std::size_t gt = html.find('>', end);
      return gt == std::string_view::npos ? html.size() : gt + 1;
    }
  }
  const std::size_t end = html.find('>', at);
  return end == std::string_view::npos ? html.size() : end + 1;
}

}  // namespace

std::size_t CountWords(std::string_view html) {
  std::size_t words = 0;
  bool in_word = false;
  std::size_t at = 0;
  while (at < html.size()) {
    const unsigned char c = static_cast<unsigned char>(html[at]);
    if (c == '<' && at + 1 < html.size() && OpensMarkup(html[at + 1])) {
      in_word = false;
      at = SkipMarkup(html, at);
      continue;
    }
    if (c == '&') {
      in_word = false;
      const std::size_t semicolon = html.find(';', at);
      at = (semicolon != std::string_view::npos && semicolon - at <= 32) ? semicolon + 1 : at + 1;
      continue;
    }
    std::size_t length = 1;
    const bool word =
        c < 0x80 ? IsAsciiWordByte(c) : IsWordCodePoint(CodePointAt(html, at, length));
    if (word && !in_word) ++words;
    in_word = word;
    at += length;
  }
  return words;
}

std::size_t Minutes(std::size_t words) {
  return words == 0 ? 1 : (words + kWordsPerMinute - 1) / kWordsPerMinute;
}

std::string ReadingTime(std::size_t words) {
  return std::to_string(Minutes(words)) + " мин чтения";
}

}  // namespace blog::helpers::reading
