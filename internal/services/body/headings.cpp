#include <map>
#include <set>
#include <string>

#include "internal/helpers/slug/slug.h"
#include "internal/services/body/finishing.h"
#include "internal/services/body/heading_text.h"
#include "platform/html/edits.h"
#include "platform/html/escape.h"
#include "platform/html/unescape.h"

namespace blog::services::body {

namespace {

using platform::html::Token;
using platform::html::TokenKind;

// The ids of a document: those it gives, and those made for its headings. A base made again
// starts looking for a free suffix where it stopped the last time, so that a page of many
// headings of one text costs no more than one of different texts.
class IDs {
 public:
  explicit IDs(std::span<const Token> tokens) {
    for (const Token& t : tokens) {
      if (t.kind != TokenKind::kStartTag) continue;
      if (const auto* id = t.Find("id")) used_.insert(platform::html::Unescape(id->value).text);
    }
  }

  // An id made from `text` ("section" when its slug is empty) that no element has yet: the
  // slug itself, else the slug with "-2", "-3", ...; it is taken from now on.
  std::string New(const std::string& text) {
    std::string base = helpers::slug::Slug(text);
    if (base.empty()) base = "section";
    int& n = next_[base];  // 0: the base itself not tried yet
    std::string id;
    do {
      ++n;
      id = n == 1 ? base : base + "-" + std::to_string(n);
    } while (used_.contains(id));
    used_.insert(id);
    return id;
  }

 private:
  std::set<std::string> used_;
  std::map<std::string, int> next_;
};

std::string AnchorLink(std::string_view id) {
  // Out of the keyboard's and screen readers' way: the heading itself is what they read,
  // and the table of contents links to it; the sign is for pointing at with a mouse.
  return "<a class=\"" + std::string(kAnchorClass) + "\" href=\"#" + platform::html::Escaped(id) +
         "\" aria-hidden=\"true\" tabindex=\"-1\">#</a>";
}

}  // namespace

std::string AnchorHeadings(std::string html, const Finishing&) {
  if (html.find("<h") == std::string::npos && html.find("<H") == std::string::npos) return html;
  const std::vector<Token> tokens = Tokens(html);
  IDs ids(tokens);
  platform::html::Edits edits;
  std::size_t anchored = 0;
  for (std::size_t i = 0; i < tokens.size() && anchored < kMaxAnchoredHeadings; ++i) {
    if (HeadingLevel(tokens[i]) == 0) continue;
    const std::size_t end = HeadingEnd(tokens, i);
    if (end == std::string_view::npos) continue;
    ++anchored;
    bool has_anchor = false;
    const std::string text =
        HeadingText(html, std::span(tokens).subspan(i + 1, end - i - 1), &has_anchor);
    std::string id;
    if (const auto* given = tokens[i].Find("id")) {
      id = platform::html::Unescape(given->value).text;
    } else {
      id = ids.New(text);
      edits.Insert(tokens[i].name_end, " id=\"" + id + "\"");
    }
    if (!has_anchor && !id.empty()) edits.Insert(tokens[end].begin, AnchorLink(id));
    i = end;
  }
  return edits.Apply(html);
}

}  // namespace blog::services::body
