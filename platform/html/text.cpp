#include "platform/html/text.h"

#include <algorithm>
#include <iterator>

#include "platform/html/tokenizer.h"
#include "platform/html/unescape.h"

namespace platform::html {

namespace {

// Elements whose start or end ends a line of text, in byte order (looked up by binary search).
constexpr std::string_view kBlocks[] = {
    "address", "article", "aside", "blockquote", "body",    "br",       "caption",    "dd",
    "details", "dialog",  "div",   "dl",         "dt",      "fieldset", "figcaption", "figure",
    "footer",  "form",    "h1",    "h2",         "h3",      "h4",       "h5",         "h6",
    "header",  "hgroup",  "hr",    "html",       "legend",  "li",       "main",       "nav",
    "ol",      "option",  "p",     "pre",        "section", "summary",  "table",      "tbody",
    "td",      "tfoot",   "th",    "thead",      "tr",      "ul",
};
// Elements whose text is never shown, in byte order: the raw text of scripts and styles (and
// of what only a browser without frames or plugins shows), and a template's content.
constexpr std::string_view kHidden[] = {"iframe", "noembed", "noframes",
                                        "script", "style",   "template"};
static_assert(std::is_sorted(std::begin(kBlocks), std::end(kBlocks)));
static_assert(std::is_sorted(std::begin(kHidden), std::end(kHidden)));

template <std::size_t N>
bool OneOf(std::string_view name, const std::string_view (&names)[N]) {
  return std::binary_search(std::begin(names), std::end(names), name);
}

// Blanks, and the control characters, which show nothing and are taken as blanks.
bool IsBlank(char c) {
  return (c >= 0 && c <= ' ') || c == 0x7F;
}

// The text being made: blanks and line ends folded as they come.
class Output {
 public:
  void Text(std::string_view s) {
    std::size_t at = 0;
    while (at < s.size()) {
      std::size_t end = at;
      while (end < s.size() && !IsBlank(s[end])) ++end;
      if (end > at) Word(s.substr(at, end - at));
      if (end < s.size()) blank_ = true;
      at = end + 1;
    }
  }
  // A blank that separates words (an image between them) without ending the line.
  void Blank() { blank_ = true; }
  void LineEnd() {
    blank_ = false;
    if (!out_.empty()) line_ = true;
  }
  std::string Take() { return std::move(out_); }

 private:
  // Text without blanks, after what is due before it.
  void Word(std::string_view word) {
    if (line_) {
      out_ += '\n';
    } else if (blank_ && !out_.empty()) {
      out_ += ' ';
    }
    line_ = blank_ = false;
    out_.append(word);
  }
  std::string out_;
  bool blank_ = false;  // a blank is due before the next character
  bool line_ = false;   // a line end is due before the next character
};

}  // namespace

std::string VisibleText(std::string_view html) {
  Output out;
  Tokenizer tokens(html);
  // Inside a hidden element: its name, and how deep (a template may hold templates).
  std::string hidden;
  int depth = 0;
  for (Token t; tokens.Next(t);) {
    if (depth > 0) {
      if (t.name == hidden)
        depth += t.kind == TokenKind::kStartTag ? 1 : t.kind == TokenKind::kEndTag ? -1 : 0;
      continue;
    }
    switch (t.kind) {
      case TokenKind::kText:
        out.Text(Unescape(html.substr(t.begin, t.end - t.begin)).text);
        break;
      case TokenKind::kStartTag:
        if (OneOf(t.name, kHidden) && !t.self_closing) {
          hidden = t.name;
          depth = 1;
        } else if (OneOf(t.name, kBlocks)) {
          out.LineEnd();
        } else if (t.name == "img") {
          out.Blank();
        }
        break;
      case TokenKind::kEndTag:
        if (OneOf(t.name, kBlocks)) out.LineEnd();
        break;
      case TokenKind::kComment:
      case TokenKind::kDeclaration:
        break;
    }
  }
  return out.Take();
}

}  // namespace platform::html
