#include "internal/helpers/datetime/datetime.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace blog::helpers::datetime {

namespace {

// The month word for a month number (1 to 12); the empty text for anything else.
std::string_view MonthWord(int month) {
  static constexpr std::string_view kWords[] = {"января",   "февраля", "марта",  "апреля",
                                                "мая",      "июня",    "июля",   "августа",
                                                "сентября", "октября", "ноября", "декабря"};
  if (month < 1 || month > 12) return {};
  return kWords[month - 1];
}

}  // namespace

std::string FormatDateStr(const platform::time::Time& t) {
  // Written into a buffer of its own: every article and preview of a page has its date made,
  // and one string is all the allocation it needs.
  char buf[kDateStrRoom];
  return std::string(FormatDateStr(t, buf));
}

std::string_view FormatDateStr(const platform::time::Time& t, std::span<char, kDateStrRoom> out) {
  const platform::time::Civil c = t.Local();
  char* const buf = out.data();
  char* w = std::to_chars(buf, buf + 16, c.day).ptr;
  *w++ = ' ';
  const std::string_view month = MonthWord(c.month);
  w += month.copy(w, month.size());
  *w++ = ' ';
  // Four digits after the sign: the width counts no minus sign ("-0001").
  if (c.year < 0) *w++ = '-';
  const std::int64_t year = c.year < 0 ? -static_cast<std::int64_t>(c.year) : c.year;
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, year).ptr;
  const auto n = static_cast<std::size_t>(end - digits);
  for (std::size_t i = n; i < 4; ++i) *w++ = '0';
  w += std::string_view(digits, n).copy(w, n);
  return {buf, static_cast<std::size_t>(w - buf)};
}

std::string FormatDateTimeStr(const platform::time::Time& t) {
  char buf[kDateStrRoom];
  std::string out(FormatDateStr(t, buf));
  const platform::time::Civil c = t.Local();
  const char clock[] = {',',
                        ' ',
                        static_cast<char>('0' + c.hour / 10),
                        static_cast<char>('0' + c.hour % 10),
                        ':',
                        static_cast<char>('0' + c.minute / 10),
                        static_cast<char>('0' + c.minute % 10)};
  out.append(clock, sizeof clock);
  return out;
}

}  // namespace blog::helpers::datetime
