#pragma once
// libpq's error and notice texts as one line. Private to platform/pg.

#include <string>

namespace platform::pg::detail {

// libpq texts end with a newline and may hold several lines ("...failed: Connection
// refused\n\tIs the server running..."); errors here are one line, so each run of blanks
// becomes one space and the ends are trimmed. A null text is the empty one.
inline std::string OneLine(const char* text) {
  std::string out;
  bool blank = false;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\n' || *p == '\t' || *p == '\r' || *p == ' ') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += *p;
  }
  return out;
}

}  // namespace platform::pg::detail
