/*
 * Cuts the links of kAnchorClass out of headings: the HTML is read as tokens, each closed heading
 * has its links' byte ranges planned as edits, and one Apply at the end makes them, so offsets
 * refer to the unchanged input throughout.
 */
#include "internal/services/body/anchors.h"

#include <span>
#include <vector>

#include "internal/services/body/heading_text.h"
#include "platform/html/edits.h"

namespace blog::services::body {

namespace {

using platform::html::Token;
using platform::html::TokenKind;

// Plans the removal of each anchor link among a heading's content tokens.
void RemoveAnchors(std::span<const Token> content, platform::html::Edits& edits) {
  for (std::size_t i = 0; i < content.size(); ++i) {
    const Token& start = content[i];
    if (start.kind != TokenKind::kStartTag || start.name != "a" || !start.HasClass(kAnchorClass)) {
      continue;
    }
    int depth = 1;  // <a> nested in it, as HeadingText counts them
    std::size_t end = i + 1;
    for (; end < content.size(); ++end) {
      const Token& t = content[end];
      if (t.kind == TokenKind::kStartTag && t.name == "a") ++depth;
      if (t.kind == TokenKind::kEndTag && t.name == "a" && --depth == 0) break;
    }
    if (end == content.size()) return;  // not closed inside the heading
    edits.Replace(start.begin, content[end].end, "");
    // The loop goes on after the end tag, so a link nested in the removed one is not planned a
    // second time.
    i = end;
  }
}

}  // namespace

std::string WithoutHeadingAnchors(std::string_view html) {
  if (html.find(kAnchorClass) == std::string_view::npos) return std::string(html);
  const std::vector<Token> tokens = Tokens(html);
  platform::html::Edits edits;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (HeadingLevel(tokens[i]) == 0) continue;
    const std::size_t end = HeadingEnd(tokens, i);
    if (end == std::string_view::npos) continue;
    // The tokens between the two tags: with i = 0 and end = 4 these are 1 to 3.
    RemoveAnchors(std::span(tokens).subspan(i + 1, end - i - 1), edits);
    i = end;
  }
  return edits.Apply(html);
}

}  // namespace blog::services::body
