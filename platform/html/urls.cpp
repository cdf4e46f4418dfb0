/*
 * Rewrites the URLs in an HTML fragment's start tags through a callback. The tokenizer finds the
 * tags, the attribute's name decides whether its value is one URL, a srcset list or neither, and
 * the replacements are gathered in one Edits that is applied to the input at the end.
 */
#include "platform/html/urls.h"

#include <array>

#include "platform/html/edits.h"
#include "platform/html/tokenizer.h"

namespace platform::html {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    // Only a is lowered, so b must be given in lower case, as kNames and "srcset" are.
    if (x != b[i]) return false;
  }
  return true;
}

bool IsURLAttribute(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kNames = {"href", "src",    "poster",
                                                             "cite", "action", "formaction"};
  for (std::string_view n : kNames) {
    if (EqualsIgnoringCase(name, n)) return true;
  }
  return false;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A srcset value with each candidate's URL rewritten: candidates are separated by commas,
// each a URL and optional descriptors after blanks ("a.png 1x, b.png 2x").
std::string RewriteSrcset(std::string_view value, const URLRewrite& rewrite) {
  std::string out;
  std::size_t i = 0;
  while (i < value.size()) {
    const std::size_t start = i;
    while (i < value.size() && (IsBlank(value[i]) || value[i] == ',')) ++i;
    out.append(value.substr(start, i - start));
    const std::size_t url_start = i;
    while (i < value.size() && !IsBlank(value[i])) ++i;
    std::string_view url = value.substr(url_start, i - url_start);
    // A URL cannot end with a comma: that comma ends the candidate.
    std::size_t commas = 0;
    // In "a.png, b.png" the first piece read is "a.png,": the callback gets "a.png", and the comma
    // is written back after its result. A comma inside a piece stays part of the URL.
    while (!url.empty() && url.back() == ',') {
      url.remove_suffix(1);
      ++commas;
    }
    if (!url.empty()) out += rewrite(url);
    out.append(commas, ',');
    if (commas > 0) continue;
    const std::size_t rest = i;
    while (i < value.size() && value[i] != ',') ++i;  // the descriptors
    // The comma that ends the descriptors is left for the next round, which copies it with the
    // other separators.
    out.append(value.substr(rest, i - rest));
  }
  return out;
}

}  // namespace

std::string RewriteURLs(std::string_view html, const URLRewrite& rewrite) {
  Edits edits;
  Tokenizer tokens(html);
  for (Token t; tokens.Next(t);) {
    if (t.kind != TokenKind::kStartTag) continue;
    for (const Attribute& a : t.attributes) {
      if (!a.has_value || a.value.empty()) continue;
      const bool srcset = EqualsIgnoringCase(a.name, "srcset");
      if (!srcset && !IsURLAttribute(a.name)) continue;
      // The value is a view into html, so the pointer difference is its offset. Bare attributes,
      // whose view points nowhere, were skipped above.
      const std::size_t begin = static_cast<std::size_t>(a.value.data() - html.data());
      edits.Replace(begin, begin + a.value.size(),
                    srcset ? RewriteSrcset(a.value, rewrite) : rewrite(a.value));
    }
  }
  return edits.Empty() ? std::string(html) : edits.Apply(html);
}

}  // namespace platform::html
