/*
 * Checks the Russian date texts, with and without the time of day, by comparing whole strings.
 * Most rows are parsed from RFC 3339 text, so each value carries its own offset into the
 * formatter. Negative years have no such text, so those values are built from a day count, and a
 * loop covers the twelve months.
 */
#include "internal/helpers/datetime/datetime.h"

#include <gtest/gtest.h>

namespace blog::helpers::datetime {
namespace {

using platform::time::ParseRFC3339;
using platform::time::Time;

TEST(FormatDateStr, Cases) {
  struct Case {
    const char* rfc3339;
    const char* want;
  };
  const Case cases[] = {
      {"2023-03-05T12:00:00Z", "5 марта 2023"},
      {"2024-01-01T00:00:00Z", "1 января 2024"},
      // The value's own offset decides the day, not UTC.
      {"2023-12-31T23:30:00-01:00", "31 декабря 2023"},
      {"2024-03-01T00:30:00+03:00", "1 марта 2024"},
      {"2024-02-29T23:59:59.999999+14:00", "29 февраля 2024"},
      {"0099-07-04T10:00:00Z", "4 июля 0099"},
  };
  for (const auto& c : cases) {
    auto t = ParseRFC3339(c.rfc3339);
    // Ends the test on a failed parse, because the next line dereferences the result; a wrong text
    // only fails its own row.
    ASSERT_TRUE(t) << c.rfc3339;
    EXPECT_EQ(FormatDateStr(*t), c.want) << c.rfc3339;
  }
}

TEST(FormatDateTimeStr, Cases) {
  struct Case {
    const char* rfc3339;
    const char* want;
  };
  const Case cases[] = {
      {"2027-03-12T10:00:00+03:00", "12 марта 2027, 10:00"},
      // Leading zeros in the time, none in the day; seconds are dropped, not rounded.
      {"2027-01-05T09:05:59Z", "5 января 2027, 09:05"},
      {"2027-01-05T00:00:00Z", "5 января 2027, 00:00"},
      // The value's own offset decides the day and the hour.
      {"2026-12-31T23:30:00-01:00", "31 декабря 2026, 23:30"},
  };
  for (const auto& c : cases) {
    auto t = ParseRFC3339(c.rfc3339);
    ASSERT_TRUE(t) << c.rfc3339;
    EXPECT_EQ(FormatDateTimeStr(*t), c.want) << c.rfc3339;
  }
}

TEST(FormatDateStr, ZeroTime) {
  EXPECT_EQ(FormatDateStr(Time()), "1 января 0001");
}

// Years before 1 (as a database value "... BC" reads): four digits after the sign.
TEST(FormatDateStr, YearsBeforeOneKeepFourDigitsAfterTheSign) {
  struct Case {
    int year;
    const char* want;
  };
  // Four digits are a minimum, not a fixed width: 44 gains two zeros, while 12345 stays whole.
  const Case cases[] = {{0, "5 марта 0000"},
                        {-1, "5 марта -0001"},
                        {-44, "5 марта -0044"},
                        {-12345, "5 марта -12345"}};
  for (const auto& c : cases) {
    // Whole days times 86400 seconds is midnight, and the offset of 0 keeps the local date on 5
    // March.
    const auto days = platform::time::DaysFromCivil(c.year, 3, 5);
    const Time t(Time::Instant(std::chrono::seconds(days * 86400)), 0);
    EXPECT_EQ(FormatDateStr(t), c.want) << c.year;
  }
}

TEST(FormatDateStr, EveryMonth) {
  const char* words[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                         "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
  for (int m = 1; m <= 12; ++m) {
    char text[32];
    // The month needs two digits to parse, so 3 is written as "03".
    std::snprintf(text, sizeof text, "2022-%02d-15T08:00:00+05:00", m);
    auto t = ParseRFC3339(text);
    ASSERT_TRUE(t);
    const std::string got = FormatDateStr(*t);
    EXPECT_EQ(got, std::string("15 ") + words[m - 1] + " 2022") << text;
    // A month without a word would leave its two separating blanks side by side.
    EXPECT_EQ(got.find("  "), std::string::npos);
  }
}

}  // namespace
}  // namespace blog::helpers::datetime
