#include "platform/tmpl/scan.h"

namespace platform::tmpl::detail {

namespace {

using Part = Context::URLPart;

bool IsAlpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A character that may continue a scheme. Tabs and line breaks count: URL parsers drop them.
bool InScheme(char32_t c) {
  return IsAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '\t' ||
         c == '\n' || c == '\r';
}

}  // namespace

Context ScanURL(Context c, std::u32string_view s) {
  for (char32_t ch : s) {
    if (ch == '?' || ch == '#') {
      c.url = Part::kQuery;
      continue;
    }
    switch (c.url) {
      case Part::kNone:
        // Browsers strip blanks and control characters before a URL's scheme.
        if (ch > 0x20) c.url = IsAlpha(ch) ? Part::kScheme : Part::kPreQuery;
        break;
      case Part::kScheme:
        if (!InScheme(ch)) c.url = Part::kPreQuery;
        break;
      default:
        break;
    }
  }
  return c;
}

namespace {

bool IsBlank(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool IsDelayChar(char32_t c) {
  return (c >= '0' && c <= '9') || c == '.';
}
bool Is(char32_t c, char lower) {
  return c == static_cast<char32_t>(lower) || c == static_cast<char32_t>(lower - ('a' - 'A'));
}

// The URL starts at s[i], after a quote there (which then ends it; what follows the closing
// quote the browser ignores).
Context StartURL(Context c, std::u32string_view s, std::size_t i) {
  if (i < s.size() && (s[i] == '\'' || s[i] == '"')) ++i;
  c.attr = Context::AttrType::kURL;
  c.url = Part::kNone;
  return ScanURL(c, s.substr(i));
}

}  // namespace

Context ScanRefresh(Context c, std::u32string_view s) {
  using R = Context::Refresh;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char32_t ch = s[i];
    switch (c.refresh_part) {
      case R::kDelay:
        if (IsDelayChar(ch)) {
          c.refresh_part = R::kDigits;
        } else if (!IsBlank(ch)) {
          c.attr = Context::AttrType::kNormal;  // no delay: the browser ignores the content
          return c;
        }
        break;
      case R::kDigits:
        if (ch == ';' || ch == ',') {
          c.refresh_part = R::kAfterSep;
        } else if (IsBlank(ch)) {
          c.refresh_part = R::kAfterDigits;
        } else if (!IsDelayChar(ch)) {
          c.attr = Context::AttrType::kNormal;
          return c;
        }
        break;
      case R::kAfterDigits:
        if (ch == ';' || ch == ',') {
          c.refresh_part = R::kAfterSep;
        } else if (!IsBlank(ch)) {
          c.refresh_part = R::kAfterSep;  // no separator: read it again as after one
          --i;
        }
        break;
      case R::kAfterSep:
        if (Is(ch, 'u')) {
          c.refresh_part = R::kU;
        } else if (!IsBlank(ch)) {
          return StartURL(c, s, i);
        }
        break;
      case R::kU:
        if (!Is(ch, 'r')) return StartURL(c, s, i);
        c.refresh_part = R::kUR;
        break;
      case R::kUR:
        if (!Is(ch, 'l')) return StartURL(c, s, i);
        c.refresh_part = R::kURL;
        break;
      case R::kURL:
        if (ch == '=') {
          c.refresh_part = R::kEq;
        } else if (!IsBlank(ch)) {
          return StartURL(c, s, i);
        }
        break;
      case R::kEq:
        if (!IsBlank(ch)) return StartURL(c, s, i);
        break;
    }
  }
  return c;
}

}  // namespace platform::tmpl::detail
