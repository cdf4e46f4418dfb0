/*
 * Converts between instants, counted in microseconds from 1970, and calendar fields, RFC 3339 text
 * and the machine's clock. Parsing checks the fields, turns the date into a day number and
 * subtracts the written offset to reach UTC; formatting adds the offset back, splits the sum into
 * fields and prints them. The two day conversions are inverses and both count years from 1 March,
 * so a leap day falls at the end of its year. Divisions of counts that may be negative are
 * corrected to round down, which dates before 1970 depend on.
 */
#include "platform/time/time.h"

#include <cstdio>
#include <ctime>

namespace platform::time {

using std::chrono::microseconds;
using std::chrono::seconds;

namespace {

const Time::Instant kZeroInstant{seconds{DaysFromCivil(1, 1, 1) * 86400}};

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  // Howard Hinnant's days-to-civil algorithm.
  z += 719468;
  // Plain division rounds towards zero, so negative days are shifted first: day -1 belongs to era
  // -1, not 0. This keeps doe within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out leap days so that the last day of a long year stays in it: doe 1460
  // gives 1459 / 365 = 3, where 1460 / 365 would already be 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months run from March as 0 to February as 11; any five in a row from March or August span 153
  // days. For 1970-01-01 doy is 306, so mp is 10, the day 1 and the month January.
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they carry the next calendar year's
  // number.
  y = static_cast<int>(yy + (m <= 2));
}

// Reads exactly n digits and accepts no sign or blank. After a failure `out` may be unset or hold
// a partial number, so it must not be used.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// The month indexes the table, so it must already be 1 to 12.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::int64_t DaysFromCivil(int year, int month, int day) {
  // January and February count as the end of the previous year. 2024-03-01 gives era 5, yoe 24,
  // doy 0 and doe 8766, hence 730485 + 8766 - 719468 = 19783 days.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * static_cast<unsigned>(month > 2 ? month - 3 : month + 9) + 2) / 5 +
                       static_cast<unsigned>(day) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

Time::Time() : instant_(kZeroInstant), offset_(0) {}

// The offset plays no part: the zero instant shown at another offset is still zero.
bool Time::IsZero() const {
  return instant_ == kZeroInstant;
}

Civil Time::Local() const {
  // The offset goes in before the split, so it can carry into the day, month or year.
  const std::int64_t us = instant_.time_since_epoch().count() + std::int64_t{offset_} * 1000000;
  std::int64_t secs = us / 1000000;
  std::int64_t frac = us % 1000000;
  // A remainder below zero borrows from the next larger unit. One microsecond before 1970 becomes
  // second -1 with fraction 999999, then day -1 with 86399 seconds: 23:59:59.999999 on 31 December
  // 1969.
  if (frac < 0) {
    frac += 1000000;
    --secs;
  }
  std::int64_t days = secs / 86400;
  std::int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  Civil c{};
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem / 60 % 60);
  c.second = static_cast<int>(rem % 60);
  c.microsecond = static_cast<int>(frac);
  return c;
}

namespace {

// Writes `v` (0 to 99) as two digits.
char* TwoDigits(char* w, int v) {
  w[0] = static_cast<char>('0' + v / 10);
  w[1] = static_cast<char>('0' + v % 10);
  return w + 2;
}

// The RFC 3339 text of `c` at `offset` for the common case, without the formatted printing
// of the general path: a year from 0 to 9999 and an offset of less than 100 hours.
std::string FormatCommon(const Civil& c, int offset) {
  // The longest text takes 32 bytes: 19 for date and time, 7 for the fraction, 6 for the offset.
  // No terminator is written, so the string is built from the two pointers.
  char buf[48];
  char* w = TwoDigits(TwoDigits(buf, c.year / 100), c.year % 100);
  *w++ = '-';
  w = TwoDigits(w, c.month);
  *w++ = '-';
  w = TwoDigits(w, c.day);
  *w++ = 'T';
  w = TwoDigits(w, c.hour);
  *w++ = ':';
  w = TwoDigits(w, c.minute);
  *w++ = ':';
  w = TwoDigits(w, c.second);
  if (c.microsecond != 0) {
    *w++ = '.';
    int us = c.microsecond;
    char* const digits = w;
    // Filled from the right to keep leading zeros: 1 becomes 000001, and 250000 is then trimmed to
    // 25.
    for (int i = 5; i >= 0; --i, us /= 10) digits[i] = static_cast<char>('0' + us % 10);
    w += 6;
    while (w[-1] == '0') --w;  // not all six: the fraction is not zero
  }
  if (offset == 0) {
    *w++ = 'Z';
  } else {
    const int a = offset < 0 ? -offset : offset;
    *w++ = offset < 0 ? '-' : '+';
    w = TwoDigits(w, a / 3600);
    *w++ = ':';
    // RFC 3339 offsets have no seconds, so any are dropped: an offset of 1 prints as +00:00, not
    // Z.
    w = TwoDigits(w, a / 60 % 60);
  }
  return std::string(buf, w);
}

}  // namespace

std::string Time::Format() const {
  const Civil c = Local();
  const int hours = (offset_ < 0 ? -offset_ : offset_) / 3600;
  // TwoDigits can't write a value above 99 or a negative one, so other years and offsets take the
  // printf path below.
  if (c.year >= 0 && c.year <= 9999 && hours < 100) return FormatCommon(c, offset_);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day,
                        c.hour, c.minute, c.second);
  std::string out(buf, static_cast<size_t>(n));
  if (c.microsecond != 0) {
    std::snprintf(buf, sizeof buf, ".%06d", c.microsecond);
    std::string frac(buf);
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  if (offset_ == 0) {
    out += 'Z';
  } else {
    const int a = offset_ < 0 ? -offset_ : offset_;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_ < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    out += buf;
  }
  return out;
}

Time Now() {
  const auto now = std::chrono::time_point_cast<microseconds>(std::chrono::system_clock::now());
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // The offset is the one in force at this moment, daylight saving included. localtime_r fills the
  // caller's own struct, so threads do not share a result.
  localtime_r(&t, &local);
  return Time(now, static_cast<int>(local.tm_gmtoff));
}

platform::error::Result<Time> ParseRFC3339(std::string_view s) {
  auto bad = [&] {
    return platform::error::Fail("parsing time " + platform::error::Quote(s) +
                                 ": not an RFC 3339 date-time");
  };
  int year, month, day, hour, minute, second;
  // The length test must come before the fixed positions are read. Twenty is 19 characters of date
  // and time plus at least one for the zone, which also makes s[19] readable further down.
  if (!Digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, month) ||
      s[7] != '-' || !Digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') ||
      !Digits(s, 11, 2, hour) || s[13] != ':' || !Digits(s, 14, 2, minute) || s[16] != ':' ||
      !Digits(s, 17, 2, second)) {
    return bad();
  }
  // The month is checked before DaysInMonth uses it. A leap second written as 60 is refused.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return bad();
  }
  size_t pos = 19;
  std::int64_t micros = 0;
  if (s[pos] == '.') {
    size_t start = ++pos;
    // The first digit is worth 100000 microseconds. After six digits the scale is 0, so further
    // ones are read but add nothing, and a long fraction cannot overflow.
    std::int64_t scale = 100000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      micros += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return bad();
  }
  int offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!Digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !Digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return bad();
    }
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();
  const std::int64_t local_secs =
      DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  // Local time minus the offset is UTC: 00:30 on 1 March at +03:00 is 21:30 on 29 February.
  return Time(Time::Instant{microseconds{(local_secs - offset) * 1000000 + micros}}, offset);
}

}  // namespace platform::time
