#pragma once
// The tags of a piece of HTML, found as a browser's tokenizer finds them, for code that
// rewrites some elements and must leave every other byte as it was written: start and end
// tags with their attributes, outside comments, doctypes, CDATA sections and the text of the
// elements whose content is no markup (script, style, textarea, title, xmp, iframe, noembed,
// noframes, noscript, plaintext).
//
//   platform::html::TagScanner tags(html);
//   while (auto tag = tags.Next()) {
//     if (!tag->end && tag->Is("img")) ... html.substr(tag->begin, tag->end_at - tag->begin) ...
//   }
//
// Everything returned points into the scanned text, which must outlive it. Malformed markup
// gets the browser's reading: an unclosed comment runs to the end, a "<" not followed by a
// letter (or "/" and a letter, or "!") is text, a tag cut off by the end is no tag.
//
// Pure; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::html {

struct Attribute {
  std::string_view name;   // as written
  std::string_view value;  // as written, quotes removed, character references not decoded
  std::string_view text;   // the whole attribute as written: `class='wide'`, `hidden`
  bool Is(std::string_view lower_name) const;
};

struct Tag {
  std::string_view name;  // as written
  bool end = false;       // </name>
  bool self_closing = false;
  std::size_t begin = 0;              // of its "<"
  std::size_t end_at = 0;             // past its ">"
  std::vector<Attribute> attributes;  // in order; a repeated name is kept each time

  bool Is(std::string_view lower_name) const;
  // The first attribute named `lower_name` (the one browsers use), or null.
  const Attribute* Find(std::string_view lower_name) const;
};

class TagScanner {
 public:
  explicit TagScanner(std::string_view html) : html_(html) {}

  // The next tag, or nothing at the end.
  std::optional<Tag> Next();

 private:
  // Past the text of a raw-text element opened by `name`: at its end tag, or the end.
  void SkipRawText(std::string_view name);
  std::optional<Tag> ReadTag(std::size_t at);

  std::string_view html_;
  std::size_t at_ = 0;
};

// Whether `a` and `b` are equal, ASCII letters compared without case.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace platform::html
