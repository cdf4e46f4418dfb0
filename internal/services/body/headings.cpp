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

// Every id the document gives, decoded.
std::set<std::string> UsedIDs(std::span<const Token> tokens) {
  std::set<std::string> ids;
  for (const Token& t : tokens) {
    if (t.kind != TokenKind::kStartTag) continue;
    if (const auto* id = t.Find("id")) ids.insert(platform::html::Unescape(id->value).text);
  }
  return ids;
}

// An id made from `text` that `used` does not hold yet (and now holds).
std::string NewID(const std::string& text, std::set<std::string>& used) {
  std::string base = helpers::slug::Slug(text);
  if (base.empty()) base = "section";
  std::string id = base;
  for (int n = 2; used.contains(id); ++n) id = base + "-" + std::to_string(n);
  used.insert(id);
  return id;
}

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
  std::set<std::string> used = UsedIDs(tokens);
  platform::html::Edits edits;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (HeadingLevel(tokens[i]) == 0) continue;
    const std::size_t end = HeadingEnd(tokens, i);
    if (end == std::string_view::npos) continue;
    bool has_anchor = false;
    const std::string text =
        HeadingText(html, std::span(tokens).subspan(i + 1, end - i - 1), &has_anchor);
    std::string id;
    if (const auto* given = tokens[i].Find("id")) {
      id = platform::html::Unescape(given->value).text;
    } else {
      id = NewID(text, used);
      edits.Insert(tokens[i].name_end, " id=\"" + id + "\"");
    }
    if (!has_anchor && !id.empty()) edits.Insert(tokens[end].begin, AnchorLink(id));
    i = end;
  }
  return edits.Apply(html);
}

}  // namespace blog::services::body
