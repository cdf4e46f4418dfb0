#include "platform/time/time.h"

#include <gtest/gtest.h>

namespace platform::time {
namespace {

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

TEST(Time, ParseRejects) {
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
