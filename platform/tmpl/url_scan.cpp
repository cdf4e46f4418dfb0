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

}  // namespace platform::tmpl::detail
