/*
 * Scans HTML from left to right, one tag for each call of Next. Next looks for a "<", passes over
 * comments, CDATA sections and declarations, and lets ReadTag try the rest. ReadTag does not move
 * the scan position; Next does so once it knows whether there was a tag. After the start tag of a
 * raw-text element SkipRawText moves the position on to the matching end tag, which the following
 * call then returns.
 */
#include "platform/html/tags.h"

#include <array>

namespace platform::html {

namespace {

constexpr std::array<std::string_view, 10> kRawText = {
    "script", "style",   "textarea", "title",    "xmp",
    "iframe", "noembed", "noframes", "noscript", "plaintext"};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool Attribute::Is(std::string_view lower_name) const {
  return EqualsNoCase(name, lower_name);
}

bool Tag::Is(std::string_view lower_name) const {
  return EqualsNoCase(name, lower_name);
}

const Attribute* Tag::Find(std::string_view lower_name) const {
  for (const Attribute& a : attributes) {
    if (a.Is(lower_name)) return &a;
  }
  return nullptr;
}

std::optional<Tag> TagScanner::Next() {
  while (at_ < html_.size()) {
    const std::size_t lt = html_.find('<', at_);
    if (lt == std::string_view::npos) break;
    const std::string_view rest = html_.substr(lt);
    // Comments and CDATA sections are tested before the general "<!" case, which ends at the first
    // ">": a comment holding an img tag would otherwise end inside itself, and its remainder would
    // be scanned as markup.
    if (rest.starts_with("<!--")) {
      const std::size_t close = html_.find("-->", lt + 4);
      at_ = close == std::string_view::npos ? html_.size() : close + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      const std::size_t close = html_.find("]]>", lt + 9);
      at_ = close == std::string_view::npos ? html_.size() : close + 3;
      continue;
    }
    if (rest.starts_with("<!") || rest.starts_with("<?")) {
      const std::size_t close = html_.find('>', lt + 2);
      at_ = close == std::string_view::npos ? html_.size() : close + 1;
      continue;
    }
    auto tag = ReadTag(lt);
    if (!tag) {
      // Only the "<" is passed, so a tag that begins later in the same stretch is still found.
      at_ = lt + 1;
      continue;
    }
    at_ = tag->end_at;
    // A self-closing mark makes no difference here: a script tag written with "/>" still opens raw
    // text.
    if (!tag->end) {
      for (std::string_view raw : kRawText) {
        if (tag->Is(raw)) SkipRawText(raw);
      }
    }
    return tag;
  }
  at_ = html_.size();
  return std::nullopt;
}

void TagScanner::SkipRawText(std::string_view name) {
  if (name == "plaintext") {
    at_ = html_.size();
    return;
  }
  // The name must be followed by a blank, "/", ">" or the end of the text, so "</scripts" does not
  // close a script. The position stays on the "<" of the end tag for Next to read.
  for (std::size_t at = html_.find("</", at_); at != std::string_view::npos;
       at = html_.find("</", at + 2)) {
    const std::size_t after = at + 2 + name.size();
    if (after <= html_.size() && EqualsNoCase(html_.substr(at + 2, name.size()), name) &&
        (after == html_.size() || IsSpace(html_[after]) || html_[after] == '/' ||
         html_[after] == '>')) {
      at_ = at;
      return;
    }
  }
  at_ = html_.size();
}

std::optional<Tag> TagScanner::ReadTag(std::size_t at) {
  Tag tag;
  tag.begin = at;
  std::size_t i = at + 1;
  if (i < html_.size() && html_[i] == '/') {
    tag.end = true;
    ++i;
  }
  if (i >= html_.size() || !IsLetter(html_[i])) return std::nullopt;
  const std::size_t name_start = i;
  while (i < html_.size() && !IsSpace(html_[i]) && html_[i] != '/' && html_[i] != '>') ++i;
  tag.name = html_.substr(name_start, i - name_start);
  for (;;) {
    while (i < html_.size() && (IsSpace(html_[i]) || html_[i] == '/')) {
      // Only a "/" directly before the ">" counts; with a blank between them the tag is not
      // self-closing.
      if (html_[i] == '/' && i + 1 < html_.size() && html_[i + 1] == '>') tag.self_closing = true;
      ++i;
    }
    if (i >= html_.size()) return std::nullopt;  // cut off by the end
    if (html_[i] == '>') {
      tag.end_at = i + 1;
      return tag;
    }
    Attribute attribute;
    const std::size_t start = i;
    // This step also makes each round consume at least one byte, so the loop ends.
    ++i;  // a first "=" belongs to the name
    while (i < html_.size() && !IsSpace(html_[i]) && html_[i] != '/' && html_[i] != '>' &&
           html_[i] != '=') {
      ++i;
    }
    attribute.name = html_.substr(start, i - start);
    // A separate index looks ahead for "=": if there is none, i stays at the end of the name and
    // the attribute's text takes in no trailing blanks.
    std::size_t after_name = i;
    while (after_name < html_.size() && IsSpace(html_[after_name])) ++after_name;
    if (after_name < html_.size() && html_[after_name] == '=') {
      i = after_name + 1;
      while (i < html_.size() && IsSpace(html_[i])) ++i;
      if (i >= html_.size()) return std::nullopt;
      if (html_[i] == '"' || html_[i] == '\'') {
        const std::size_t close = html_.find(html_[i], i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        attribute.value = html_.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        const std::size_t value_start = i;
        while (i < html_.size() && !IsSpace(html_[i]) && html_[i] != '>') ++i;
        attribute.value = html_.substr(value_start, i - value_start);
      }
    }
    attribute.text = html_.substr(start, i - start);
    tag.attributes.push_back(attribute);
  }
}

}  // namespace platform::html
