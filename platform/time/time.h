#pragma once
// A point in time together with the UTC offset it was read or parsed with. The offset is kept
// so that a date read as "2024-03-01T00:30:00+03:00" is shown on the 1st of March, not the
// 29th of February in UTC. The zero value (IsZero) is the "no time" of an unfilled form.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace platform::time {

struct Civil {
  int year, month, day, hour, minute, second;  // month 1-12, day 1-31
  int microsecond;
};

class Time {
 public:
  using Instant = std::chrono::sys_time<std::chrono::microseconds>;

  // The zero point in time: 0001-01-01T00:00:00Z.
  Time();
  Time(Instant instant, int offset_seconds) : instant_(instant), offset_(offset_seconds) {}

  Instant instant() const { return instant_; }
  // Seconds east of UTC.
  int offset_seconds() const { return offset_; }
  bool IsZero() const;

  // The same instant shown at another offset.
  Time At(int offset_seconds) const { return Time(instant_, offset_seconds); }
  // The wall-clock fields at this value's own offset.
  Civil Local() const;

  // RFC 3339 text at this value's offset: "2006-01-02T15:04:05+03:00", "Z" for offset 0,
  // fractional seconds only when non-zero (trailing zeros dropped).
  std::string Format() const;

  // Same instant (offsets may differ).
  friend bool operator==(const Time& a, const Time& b) { return a.instant_ == b.instant_; }
  friend auto operator<=>(const Time& a, const Time& b) { return a.instant_ <=> b.instant_; }

 private:
  Instant instant_;
  int offset_ = 0;
};

// The current time at the machine's local offset.
Time Now();

// Parses RFC 3339 date-time text: "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"
// ("t"/"z" accepted too). The result keeps the written offset. Errors name the text.
platform::error::Result<Time> ParseRFC3339(std::string_view text);

// Days from 1970-01-01 to a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(int year, int month, int day);

}  // namespace platform::time
