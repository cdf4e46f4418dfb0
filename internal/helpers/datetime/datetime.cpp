#include "internal/helpers/datetime/datetime.h"

#include <fmt/format.h>

#include <string_view>

namespace blog::helpers::datetime {

namespace {

// The month word for a two-digit month text ("01" to "12"); the empty text for anything else.
std::string_view getMonthStr(std::string_view month) {
  static constexpr std::string_view kWords[] = {"января",   "февраля", "марта",  "апреля",
                                                "мая",      "июня",    "июля",   "августа",
                                                "сентября", "октября", "ноября", "декабря"};
  if (month.size() != 2 || month[0] < '0' || month[0] > '1' || month[1] < '0' || month[1] > '9') {
    return {};
  }
  const int n = (month[0] - '0') * 10 + (month[1] - '0');
  if (n < 1 || n > 12) return {};
  return kWords[n - 1];
}

}  // namespace

std::string FormatDateStr(const platform::time::Time& t) {
  const platform::time::Civil c = t.Local();
  // Four digits after the sign: a width of 4 would count the minus sign ("-001").
  const std::string year = c.year < 0 ? fmt::format("-{:04}", -static_cast<std::int64_t>(c.year))
                                      : fmt::format("{:04}", c.year);
  return fmt::format("{} {} {}", c.day, getMonthStr(fmt::format("{:02}", c.month)), year);
}

}  // namespace blog::helpers::datetime
