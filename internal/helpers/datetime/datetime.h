#pragma once
// The date text readers see under articles: "5 марта 2023"; with the time of day for when a
// scheduled article comes out: "5 марта 2023, 09:05".

#include <span>
#include <string>
#include <string_view>

#include "platform/time/time.h"

namespace blog::helpers::datetime {

// The day without a leading zero, the month in the Russian genitive, and the year padded
// to four digits, separated by single blanks. Uses the calendar fields at the value's own
// offset (no conversion to UTC or to the server's zone). Never fails; any thread may call it.
std::string FormatDateStr(const platform::time::Time& t);

// The same text written into `out`, which holds it whatever the date; returns it, in `out`.
inline constexpr std::size_t kDateStrRoom = 64;
std::string_view FormatDateStr(const platform::time::Time& t, std::span<char, kDateStrRoom> out);

// FormatDateStr, a comma, a blank and the time of day as HH:MM (24 hours, at the value's own
// offset, like the date). Never fails; any thread may call it.
std::string FormatDateTimeStr(const platform::time::Time& t);

}  // namespace blog::helpers::datetime
