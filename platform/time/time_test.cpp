/*
 * Checks the time type through its public functions: parsing and printing text, refusing bad text,
 * and splitting an instant into local fields. Format has two paths inside, so its test compares it
 * with a separate printf version over a grid of years, fractions and offsets that reaches both.
 */
#include "platform/time/time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace platform::time {
namespace {

// The printed form is normalised, so it may differ from the input: lower-case letters are raised,
// .250 becomes .25 and +00:00 becomes Z.
TEST(Time, ParseKeepsOffsetAndRoundTrips) {
  struct Case {
    std::string_view in, formatted;
    int offset;
  } cases[] = {
      {"2024-03-01T00:30:00+03:00", "2024-03-01T00:30:00+03:00", 10800},
      {"2024-03-01T00:30:00Z", "2024-03-01T00:30:00Z", 0},
      {"2024-03-01t00:30:00z", "2024-03-01T00:30:00Z", 0},
      {"1999-12-31T23:59:59.250-05:30", "1999-12-31T23:59:59.25-05:30", -19800},
      {"2024-02-29T12:00:00+00:00", "2024-02-29T12:00:00Z", 0},
  };
  for (const auto& c : cases) {
    auto t = ParseRFC3339(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(t->offset_seconds(), c.offset) << c.in;
    EXPECT_EQ(t->Format(), c.formatted) << c.in;
  }
  // The same instant written at two offsets compares equal.
  EXPECT_EQ(*ParseRFC3339("2024-03-01T00:30:00+03:00"), *ParseRFC3339("2024-02-29T21:30:00Z"));
}

// Format against a plain model of it (printf's fields) over years, fractions and offsets at
// the edges of the common form and beyond it.
TEST(Time, FormatMatchesTheFieldsPrinted) {
  // Prints every value the general way, so a slip in the hand-written common form shows up as a
  // difference.
  auto model = [](const Time& t) {
    const Civil c = t.Local();
    char buf[96];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day,
                          c.hour, c.minute, c.second);
    std::string out(buf, static_cast<std::size_t>(n));
    if (c.microsecond != 0) {
      std::snprintf(buf, sizeof buf, ".%06d", c.microsecond);
      std::string frac(buf);
      while (frac.back() == '0') frac.pop_back();
      out += frac;
    }
    const int offset = t.offset_seconds();
    if (offset == 0) return out + "Z";
    const int a = offset < 0 ? -offset : offset;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    return out + buf;
  };
  // 9999 and 10000 lie on either side of the four-digit limit, and -44 needs a sign.
  for (int year : {-44, 0, 1, 9, 99, 999, 1999, 2026, 9999, 10000, 12345}) {
    for (int us : {0, 1, 10, 250000, 999999, 100000}) {
      // An offset of 99:59 is the last the common form takes and 100 hours the first it leaves.
      // Offsets of 1 and -1 second print as zero hours and minutes with a sign.
      for (int offset :
           {0, 1, -1, 3600, -19800, 50400, -43200, 99 * 3600 + 59 * 60, 100 * 3600, -101 * 3600}) {
        // The last second of the year, so a positive offset moves the local date into the next
        // one; from 9999 that also switches the path.
        const auto days = DaysFromCivil(year, 12, 31);
        const Time t(Time::Instant(std::chrono::seconds(days * 86400 + 86399) +
                                   std::chrono::microseconds(us)),
                     offset);
        ASSERT_EQ(t.Format(), model(t)) << year << " " << us << " " << offset;
      }
    }
  }
}

TEST(Time, ParseRejects) {
  // Each text breaks one rule, among them a missing zone, a blank for the T, 29 February in a
  // common year, hour 24 and an offset without its colon.
  for (std::string_view bad :
       {"", "2024-03-01", "2024-03-01T00:30:00", "2024-03-01 00:30:00Z", "2023-02-29T00:00:00Z",
        "2024-13-01T00:00:00Z", "2024-03-01T24:00:00Z", "2024-03-01T00:30:00+0300",
        "2024-03-01T00:30:00.Z", "2024-03-01T00:30:00Zjunk"}) {
    EXPECT_FALSE(ParseRFC3339(bad)) << bad;
  }
}

TEST(Time, ZeroAndLocalFields) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.Format(), "0001-01-01T00:00:00Z");
  auto t = *ParseRFC3339("2024-02-29T22:15:07Z");
  EXPECT_FALSE(t.IsZero());
  // 22:15:07 plus three hours passes midnight on a leap day, so day and month both change.
  Civil c = t.At(3 * 3600).Local();
  EXPECT_EQ(c.year, 2024);
  EXPECT_EQ(c.month, 3);
  EXPECT_EQ(c.day, 1);
  EXPECT_EQ(c.hour, 1);
  EXPECT_EQ(c.minute, 15);
  EXPECT_EQ(c.second, 7);
}

}  // namespace
}  // namespace platform::time
