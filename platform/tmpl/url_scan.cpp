#include "platform/tmpl/scan.h"

namespace platform::tmpl::detail {

Context ScanURL(Context c, std::u32string_view s) {
  for (char32_t ch : s) {
    if (ch == '?' || ch == '#') {
      c.url = Context::URLPart::kQuery;
    } else if (c.url == Context::URLPart::kNone) {
      c.url = Context::URLPart::kPreQuery;
    }
  }
  return c;
}

}  // namespace platform::tmpl::detail
