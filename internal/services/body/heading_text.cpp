/*
 * Turns HTML into a token list and finds headings in it. HeadingLevel recognises a start tag,
 * HeadingEnd takes that token's index and looks for the closing tag, and HeadingText reads the
 * tokens between. Token offsets point into the HTML, so HeadingText needs the same string that
 * Tokens was given.
 */
#include "internal/services/body/heading_text.h"

#include "platform/html/unescape.h"

namespace blog::services::body {

using platform::html::Token;
using platform::html::TokenKind;

std::vector<Token> Tokens(std::string_view html) {
  std::vector<Token> tokens;
  platform::html::Tokenizer tokenizer(html);
  for (Token t; tokenizer.Next(t);) tokens.push_back(std::move(t));
  return tokens;
}

int HeadingLevel(const Token& token) {
  if (token.kind != TokenKind::kStartTag || token.name.size() != 2 || token.name[0] != 'h') {
    return 0;
  }
  const char digit = token.name[1];
  return digit >= '1' && digit <= '6' ? digit - '0' : 0;
}

std::size_t HeadingEnd(std::span<const Token> tokens, std::size_t at) {
  for (std::size_t i = at + 1; i < tokens.size(); ++i) {
    if (tokens[i].kind == TokenKind::kEndTag && tokens[i].name == tokens[at].name) return i;
    // In an h2 that holds an h3, the h3 ends the search and the h2 counts as not closed.
    if (HeadingLevel(tokens[i]) != 0) break;
  }
  return std::string_view::npos;
}

std::string HeadingText(std::string_view html, std::span<const Token> content, bool* has_anchor) {
  std::string raw;
  int in_anchor = 0;  // depth of <a> inside our anchor link
  for (const Token& t : content) {
    if (t.kind == TokenKind::kStartTag && t.name == "a") {
      if (in_anchor > 0 || t.HasClass(kAnchorClass)) {
        ++in_anchor;
        if (has_anchor != nullptr) *has_anchor = true;
      }
    } else if (t.kind == TokenKind::kEndTag && t.name == "a" && in_anchor > 0) {
      --in_anchor;
    } else if (t.kind == TokenKind::kText && in_anchor == 0) {
      raw += platform::html::Unescape(html.substr(t.begin, t.end - t.begin)).text;
    }
  }
  std::string text;
  bool blank = false;
  for (char c : raw) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      // A blank is only remembered here and written before the next character, so "  A  B "
      // becomes "A B" with nothing trailing.
      blank = !text.empty();
    } else {
      if (blank) text.push_back(' ');
      blank = false;
      text.push_back(c);
    }
  }
  return text;
}

}  // namespace blog::services::body
