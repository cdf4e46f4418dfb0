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
  return fmt::format("{} {} {:04}", c.day, getMonthStr(fmt::format("{:02}", c.month)), c.year);
}

}  // namespace blog::helpers::datetime
