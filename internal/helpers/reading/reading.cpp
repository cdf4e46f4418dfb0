/*
 * Counts the words in one forward pass over the bytes and turns the count into rounded-up minutes.
 * At each position the scan jumps over markup, steps past a character reference, or decodes one
 * code point and asks the search's rule whether it belongs to a word. Markup left open swallows
 * the rest of the text.
 */
#include "internal/helpers/reading/reading.h"

#include "platform/textsearch/words.h"

namespace blog::helpers::reading {

namespace {

// Whether "<" followed by `next` begins a tag, an end tag, a comment or a declaration.
bool OpensMarkup(char next) {
  return (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '/' ||
         next == '!' || next == '?';
}

// Where markup that starts at `at` ("<...>", a comment, a script or style with its content)
// ends.
std::size_t SkipMarkup(std::string_view html, std::size_t at) {
  // Tested before the general case, since a ">" inside a comment does not end it.
  if (html.compare(at, 4, "<!--") == 0) {
    const std::size_t end = html.find("-->", at + 4);
    return end == std::string_view::npos ? html.size() : end + 3;
  }
  // The content of these two may hold "<" and ">" of its own, so only their closing tag ends the
  // skip.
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
      // The semicolon must come within 32 bytes; otherwise the "&" is stepped over alone and the
      // text after it still counts.
      at = (semicolon != std::string_view::npos && semicolon - at <= 32) ? semicolon + 1 : at + 1;
      continue;
    }
    const auto cp = platform::textsearch::DecodeAt(html, at);
    const bool word = platform::textsearch::IsWordChar(cp.code);
    // A word counts at its first character, so one that runs to the end of the text needs no
    // closing step.
    if (word && !in_word) ++words;
    in_word = word;
    at += cp.length;
  }
  return words;
}

std::size_t Minutes(std::size_t words) {
  // Adding 179 before dividing rounds up: 180 gives 359 / 180 = 1, and 181 gives 360 / 180 = 2.
  return words == 0 ? 1 : (words + kWordsPerMinute - 1) / kWordsPerMinute;
}

std::string ReadingTime(std::size_t words) {
  return std::to_string(Minutes(words)) + " мин чтения";
}

}  // namespace blog::helpers::reading
