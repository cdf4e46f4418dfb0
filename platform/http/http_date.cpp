/*
 * Converts between time_t and the 29-character HTTP date. Names come from the tables below, so the
 * locale has no effect on either direction. Parsing checks the separators by position before it
 * reads the numbers between them.
 */
#include "platform/http/http_date.h"

#include <charconv>
#include <cstdio>

#include "platform/time/time.h"

namespace platform::http {

namespace {

// Indexed by tm_wday, where Sunday is 0, so the order matters.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// from_chars stops quietly at the first character that is no digit, so the end check is what
// refuses "6x".
std::optional<int> Number(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string FormatHTTPDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

std::optional<std::time_t> ParseHTTPDate(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": fixed positions.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  // Stays 0 when no name matches, which the range check below rejects.
  int month = 0;
  for (int i = 0; i < 12; ++i) {
    if (text.substr(8, 3) == kMonths[i]) month = i + 1;
  }
  auto day = Number(text.substr(5, 2)), year = Number(text.substr(12, 4));
  auto hour = Number(text.substr(17, 2)), minute = Number(text.substr(20, 2));
  auto second = Number(text.substr(23, 2));
  if (!month || !day || !year || !hour || !minute || !second || *day < 1 || *day > 31 ||
      *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  // For 06 Nov 1994 08:49:37, 9075 days give 784080000 and the time of day adds 31777, making
  // 784111777. A second of 60 runs into the next minute.
  const std::int64_t days = platform::time::DaysFromCivil(*year, month, *day);
  return static_cast<std::time_t>(days * 86400 + *hour * 3600 + *minute * 60 + *second);
}

}  // namespace platform::http
