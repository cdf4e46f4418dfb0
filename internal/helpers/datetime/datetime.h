#pragma once
// The date text readers see under articles: "5 марта 2023".

#include <string>

#include "platform/time/time.h"

namespace blog::helpers::datetime {

// The day without a leading zero, the month in the Russian genitive, and the year padded
// to four digits, separated by single blanks. Uses the calendar fields at the value's own
// offset (no conversion to UTC or to the server's zone). Never fails; any thread may call it.
std::string FormatDateStr(const platform::time::Time& t);

}  // namespace blog::helpers::datetime
