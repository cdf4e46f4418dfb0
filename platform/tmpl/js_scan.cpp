// The JavaScript reading of the context machine: where a script's text stands (expression,
// string, template literal and its ${...} parts, regular expression, comment) and whether a "/"
// in an expression starts a division or a regular expression. One function per state; each
// reads from s[i] and returns where the next one starts.

#include <algorithm>
#include <array>

#include "platform/tmpl/charref.h"
#include "platform/tmpl/scan.h"

namespace platform::tmpl::detail {

namespace {

using platform::error::Fail;
using platform::error::Result;
using J = Context::JS;
using Slash = Context::Slash;
using Line = Context::Line;

bool IsLineEnd(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

// Blanks between tokens: ASCII ones and the Unicode spaces JavaScript skips.
bool IsJSSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF ||
         IsLineEnd(c);
}

// A character of an identifier, keyword or number.
bool IsWordChar(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '\\' || (c >= 0x80 && c != kUnknownChar && !IsJSSpace(c));
}

// Keywords after which "/" starts a regular expression (an operand is expected).
bool IsOperatorKeyword(std::u32string_view word) {
  static constexpr std::array<std::u32string_view, 13> kKeywords = {
      U"return", U"typeof", U"case",   U"do",    U"else",  U"in",   U"instanceof",
      U"new",    U"void",   U"delete", U"throw", U"yield", U"await"};
  return std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end();
}

class Scanner {
 public:
  Scanner(Context c, std::u32string_view s) : c_(c), s_(s) {}

  Result<Context> Run(std::size_t& failed_at) {
    std::size_t i = 0;
    if (c_.js_escape && !s_.empty()) {
      c_.js_escape = false;  // the earlier text's backslash escapes this first character
      i = 1;
    }
    if (c_.js_dollar && !s_.empty()) {
      c_.js_dollar = false;  // "$" ended the earlier text: "{" here opens a ${...}
      if (s_[0] == '{' && c_.js == J::kTemplate) {
        if (!Open()) return Failed(0, failed_at);
        i = 1;
      }
    }
    while (i < s_.size()) {
      const std::size_t next = Step(i);
      if (next == kFailed) return Failed(i, failed_at);
      i = next;
    }
    return c_;
  }

 private:
  static constexpr std::size_t kFailed = std::u32string_view::npos;

  Result<Context> Failed(std::size_t i, std::size_t& failed_at) {
    failed_at = i;
    return Fail(std::move(why_));
  }

  std::size_t Step(std::size_t i) {
    switch (c_.js) {
      case J::kExpr:
        return Expr(i);
      case J::kDqStr:
      case J::kSqStr:
        return String(i);
      case J::kTemplate:
        return Template(i);
      case J::kRegexp:
      case J::kRegexpClass:
        return Regexp(i);
      case J::kLineComment:
        return LineComment(i);
      case J::kBlockComment:
        return BlockComment(i);
    }
    return s_.size();
  }

  bool At(std::size_t i, std::u32string_view text) const { return s_.substr(i).starts_with(text); }

  // An expression: tokens, and what a "/" after them would start.
  std::size_t Expr(std::size_t i) {
    const char32_t ch = s_[i];
    if (IsJSSpace(ch)) {
      if (IsLineEnd(ch)) c_.js_line = Line::kStart;
      return i + 1;
    }
    if (At(i, U"-->") && c_.js_line == Line::kUnknown) {
      why_ = "\"-->\" that may or may not start a line, so may or may not be a comment";
      return kFailed;
    }
    if (At(i, U"//") || At(i, U"<!--") || (c_.js_line == Line::kStart && At(i, U"-->"))) {
      c_.js = J::kLineComment;  // "<!--" and, at a line's start, "-->" are comments too
      return i + 2;
    }
    if (At(i, U"/*")) {
      c_.js = J::kBlockComment;
      return i + 2;
    }
    c_.js_line = Line::kMiddle;
    if (IsWordChar(ch)) return Word(i);
    c_.js_dot = false;
    switch (ch) {
      case '"':
        c_.js = J::kDqStr;
        return i + 1;
      case '\'':
        c_.js = J::kSqStr;
        return i + 1;
      case '`':
        c_.js = J::kTemplate;
        return i + 1;
      case '/':
        return SlashIn(i);
      case ')':
      case ']':
        c_.slash = Slash::kDiv;
        return i + 1;
      case '{':
        if (c_.tmpl_depth > 0) ++c_.braces[c_.tmpl_depth - 1];
        c_.slash = Slash::kRegexp;
        return i + 1;
      case '}':
        return CloseBrace(i);
      case '.':
        // A member's name follows (".yield" is no keyword), unless this starts a number.
        c_.js_dot = !(i + 1 < s_.size() && s_[i + 1] >= '0' && s_[i + 1] <= '9');
        c_.slash = Slash::kRegexp;
        return i + 1;
      case '+':
      case '-':
        // A postfix "++" or "--" ends an operand: "i++ / 2" divides.
        if (i + 1 < s_.size() && s_[i + 1] == ch) {
          c_.slash = Slash::kDiv;
          return i + 2;
        }
        c_.slash = Slash::kRegexp;
        return i + 1;
      default:
        c_.slash = ch == kUnknownChar ? Slash::kUnknown : Slash::kRegexp;
        return i + 1;
    }
  }

  // An identifier, keyword or number: after it "/" divides, unless it is a keyword that an
  // operand follows (and not a member's name, as in "x.yield / 2").
  std::size_t Word(std::size_t i) {
    std::size_t e = i;
    while (e < s_.size() && IsWordChar(s_[e])) ++e;
    const bool member = c_.js_dot;
    c_.js_dot = false;
    c_.slash = !member && IsOperatorKeyword(s_.substr(i, e - i)) ? Slash::kRegexp : Slash::kDiv;
    return e;
  }

  std::size_t SlashIn(std::size_t i) {
    if (c_.slash == Slash::kUnknown) {
      why_ = "'/' could start a division or a regular expression";
      return kFailed;
    }
    if (c_.slash == Slash::kRegexp) {
      c_.js = J::kRegexp;
    } else {
      c_.slash = Slash::kRegexp;  // a division: an operand follows
    }
    return i + 1;
  }

  // "}" ends a block, an object or the innermost ${...} of a template literal.
  std::size_t CloseBrace(std::size_t i) {
    c_.slash = Slash::kRegexp;
    if (c_.tmpl_depth > 0) {
      std::uint8_t& open = c_.braces[c_.tmpl_depth - 1];
      if (open == 0) {
        --c_.tmpl_depth;
        c_.js = J::kTemplate;
      } else {
        --open;
      }
    }
    return i + 1;
  }

  // A ${ in a template literal: its expression starts.
  bool Open() {
    if (c_.tmpl_depth == c_.braces.size()) {
      why_ = "template literals nested too deeply in ${...}";
      return false;
    }
    c_.braces[c_.tmpl_depth++] = 0;
    c_.js = J::kExpr;
    c_.slash = Slash::kRegexp;
    return true;
  }

  // A backslash escapes the next character, maybe the first of the next text.
  std::size_t Escape(std::size_t i) {
    c_.js_escape = i + 1 == s_.size();
    return i + 2;
  }

  std::size_t String(std::size_t i) {
    const char32_t ch = s_[i];
    if (ch == '\\') return Escape(i);
    if ((ch == '"' && c_.js == J::kDqStr) || (ch == '\'' && c_.js == J::kSqStr)) {
      c_.js = J::kExpr;
      c_.slash = Slash::kDiv;
    }
    return i + 1;
  }

  std::size_t Template(std::size_t i) {
    const char32_t ch = s_[i];
    if (ch == '\\') return Escape(i);
    if (ch == '`') {
      c_.js = J::kExpr;
      c_.slash = Slash::kDiv;
      return i + 1;
    }
    if (ch == '$') {
      if (i + 1 == s_.size()) {
        c_.js_dollar = true;
        return i + 1;
      }
      if (s_[i + 1] == '{') return Open() ? i + 2 : kFailed;
    }
    return i + 1;
  }

  std::size_t Regexp(std::size_t i) {
    const char32_t ch = s_[i];
    if (ch == '\\') return Escape(i);
    if (c_.js == J::kRegexpClass) {
      if (ch == ']') c_.js = J::kRegexp;
    } else if (ch == '[') {
      c_.js = J::kRegexpClass;
    } else if (ch == '/') {
      c_.js = J::kExpr;
      c_.slash = Slash::kDiv;  // flags may follow; then an operator
    }
    return i + 1;
  }

  std::size_t LineComment(std::size_t i) {
    if (IsLineEnd(s_[i])) {
      c_.js = J::kExpr;
      c_.js_line = Line::kStart;
    }
    return i + 1;
  }

  std::size_t BlockComment(std::size_t i) {
    if (IsLineEnd(s_[i])) c_.js_line = Line::kStart;
    if (At(i, U"*/")) {
      c_.js = J::kExpr;
      return i + 2;
    }
    return i + 1;
  }

  Context c_;
  std::u32string_view s_;
  std::string why_;
};

}  // namespace

Result<Context> ScanJS(Context c, std::u32string_view s, std::size_t& failed_at) {
  return Scanner(c, s).Run(failed_at);
}

}  // namespace platform::tmpl::detail
