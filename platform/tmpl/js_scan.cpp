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

// Blanks between tokens: ASCII ones and the Unicode spaces JavaScript skips.
bool IsJSSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool IsWordChar(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || (c >= 0x80 && c != kUnknownChar && !IsJSSpace(c));
}

// True when `before` ends with a keyword after which "/" starts a regular expression.
bool EndsWithKeyword(std::u32string_view before) {
  while (!before.empty() && IsJSSpace(before.back())) before.remove_suffix(1);
  std::size_t b = before.size();
  while (b > 0 && before[b - 1] < 0x80 && IsWordChar(before[b - 1])) --b;
  static const std::array<std::u32string_view, 12> kKeywords = {
      U"return",     U"typeof", U"case", U"do",     U"else",  U"in",
      U"instanceof", U"new",    U"void", U"delete", U"throw", U"yield"};
  std::u32string_view word = before.substr(b);
  return std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end();
}

}  // namespace

Result<Context> ScanJS(Context c, std::u32string_view s, std::size_t& failed_at) {
  std::size_t i = 0;
  if (c.js_escape && !s.empty()) {
    c.js_escape = false;  // the earlier text's backslash escapes this first character
    i = 1;
  }
  for (; i < s.size(); ++i) {
    char32_t ch = s[i];
    switch (c.js) {
      case J::kExpr:
        if (ch == '"') {
          c.js = J::kDqStr;
        } else if (ch == '\'') {
          c.js = J::kSqStr;
        } else if (ch == '`') {
          c.js = J::kTemplate;
        } else if (ch == '/' && i + 1 < s.size() && s[i + 1] == '/') {
          c.js = J::kLineComment;
          ++i;
        } else if (ch == '/' && i + 1 < s.size() && s[i + 1] == '*') {
          c.js = J::kBlockComment;
          ++i;
        } else if (ch == '/') {
          Slash slash = c.slash;
          if (slash == Slash::kDiv && EndsWithKeyword(s.substr(0, i))) slash = Slash::kRegexp;
          if (slash == Slash::kUnknown) {
            failed_at = i;
            return Fail(std::string("'/' could start a division or a regular expression"));
          }
          if (slash == Slash::kRegexp) {
            c.js = J::kRegexp;
          } else {
            c.slash = Slash::kRegexp;
          }
        } else if (ch == kUnknownChar) {
          c.slash = Slash::kUnknown;
        } else if (IsWordChar(ch) || ch == ')' || ch == ']') {
          c.slash = Slash::kDiv;
        } else if (!IsJSSpace(ch)) {
          c.slash = Slash::kRegexp;
        }
        break;
      case J::kDqStr:
      case J::kSqStr:
      case J::kTemplate:
        if (ch == '\\') {
          c.js_escape = ++i == s.size();
        } else if ((ch == '"' && c.js == J::kDqStr) || (ch == '\'' && c.js == J::kSqStr) ||
                   (ch == '`' && c.js == J::kTemplate)) {
          c.js = J::kExpr;
          c.slash = Slash::kDiv;
        }
        break;
      case J::kRegexp:
        if (ch == '\\') {
          c.js_escape = ++i == s.size();
        } else if (ch == '[') {
          c.js = J::kRegexpClass;
        } else if (ch == '/') {
          c.js = J::kExpr;
          c.slash = Slash::kDiv;
        }
        break;
      case J::kRegexpClass:
        if (ch == '\\') {
          c.js_escape = ++i == s.size();
        } else if (ch == ']') {
          c.js = J::kRegexp;
        }
        break;
      case J::kLineComment:
        if (ch == '\n') c.js = J::kExpr;
        break;
      case J::kBlockComment:
        if (ch == '*' && i + 1 < s.size() && s[i + 1] == '/') {
          c.js = J::kExpr;
          ++i;
        }
        break;
    }
  }
  return c;
}

}  // namespace platform::tmpl::detail
