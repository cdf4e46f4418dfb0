/*
 * Rebuilds the program's output instead of editing it: the part inside the pre and tt wrapper is
 * read token by token, text is decoded and escaped anew, and span tags are written from scratch.
 * The decoded text is gathered beside the markup and compared with the code at the end, so a
 * result holds the code's text and nothing else.
 */
#include "platform/highlight/markup.h"

#include <vector>

#include "platform/html/escape.h"
#include "platform/html/tokenizer.h"
#include "platform/html/unescape.h"

namespace platform::highlight {

namespace {

// A class name reduced to a-z, 0-9 and "-"; empty when nothing is left.
std::string ClassName(std::string_view name) {
  std::string out;
  for (char c : name) {
    // Capitals are dropped, not lowered: "Key" gives "ey".
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out.push_back(c);
  }
  return out;
}

}  // namespace

std::optional<std::string> FromProgramOutput(std::string_view output, std::string_view code) {
  const std::size_t open = output.find("<pre><tt>");
  const std::size_t close = output.rfind("</tt></pre>");
  // 9 is the length of the opening wrapper; a closing one that starts before open + 9 would make
  // the length below wrap around.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open + 9) {
    return std::nullopt;
  }
  const std::string_view body = output.substr(open + 9, close - open - 9);
  std::string html, text;
  html.reserve(body.size());
  std::vector<bool> kept;  // per open span: whether its tags are written
  html::Tokenizer tokens(body);
  for (html::Token t; tokens.Next(t);) {
    const std::string_view bytes = body.substr(t.begin, t.end - t.begin);
    if (t.kind == html::TokenKind::kText) {
      html::Unescaped u = html::Unescape(bytes);
      if (!u.complete) return std::nullopt;
      html::AppendEscaped(html, u.text);
      text += u.text;
    } else if (t.kind == html::TokenKind::kStartTag && t.name == "span") {
      const html::Attribute* c = t.Find("class");
      const std::string name =
          c != nullptr ? ClassName(html::Unescape(c->value).text) : std::string();
      // A span left out still gets its flag, so that its end tag pairs with it and is left out
      // too.
      const bool keep = !name.empty() && name != "normal";
      if (keep) html += "<span class=\"hl-" + name + "\">";
      kept.push_back(keep);
    } else if (t.kind == html::TokenKind::kEndTag && t.name == "span" && !kept.empty()) {
      if (kept.back()) html += "</span>";
      kept.pop_back();
    } else {
      return std::nullopt;
    }
  }
  if (!kept.empty() || text != code) return std::nullopt;
  return html;
}

}  // namespace platform::highlight
