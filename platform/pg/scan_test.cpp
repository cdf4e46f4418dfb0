/*
 * Checks the text conversions without a server, by handing ConvertColumn and ParseTimestamp the
 * kind of text a result column holds. The timestamp tests compare both the written offset and the
 * instant, since either could be wrong alone. The conversion tests cover stored values, NULL
 * against empty, views into the caller's bytes and exact error texts. The last test covers the
 * opposite direction, the text an Arg gives for a value.
 */
#include "platform/pg/scan.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/pg/arg.h"

namespace platform::pg {
namespace {

using platform::error::Status;
using platform::time::Time;

// One accepted text with the two things its result must show: the formatted time and the offset in
// seconds east of UTC.
struct TimestampCase {
  const char* text;
  const char* rfc3339;  // Format() of the result: wall clock and offset survive
  int offset;
};

TEST(ParseTimestamp, KeepsTheWrittenOffset) {
  // The five-digit year takes the general reading, while the other rows match the fixed layout.
  // The fractions check digit weights at both ends: .5 and .000123.
  const TimestampCase cases[] = {
      {"2024-03-01 00:30:00+03", "2024-03-01T00:30:00+03:00", 3 * 3600},
      {"2023-12-31 23:30:00-01", "2023-12-31T23:30:00-01:00", -3600},
      {"2024-03-01 00:30:00.5+00", "2024-03-01T00:30:00.5Z", 0},
      {"2024-03-01 00:30:00.000123+05:30", "2024-03-01T00:30:00.000123+05:30", 5 * 3600 + 1800},
      {"0001-01-01 00:00:00+00", "0001-01-01T00:00:00Z", 0},
      {"2024-07-04 12:00:00", "2024-07-04T12:00:00Z", 0},  // timestamp without time zone
      {"12024-07-04 12:00:00+00", "12024-07-04T12:00:00Z", 0},
  };
  for (const auto& c : cases) {
    auto t = ParseTimestamp(c.text);
    // ASSERT rather than EXPECT, because the lines below read the value and a failed parse has
    // none.
    ASSERT_TRUE(t) << c.text << ": " << t.error().Text();
    EXPECT_EQ(t->Format(), c.rfc3339) << c.text;
    EXPECT_EQ(t->offset_seconds(), c.offset) << c.text;
  }
}

TEST(ParseTimestamp, OffsetWithSecondsAndBC) {
  // Local mean time offsets have seconds; the instant must still be exact.
  auto lmt = ParseTimestamp("1880-01-01 00:00:00+02:30:17");
  ASSERT_TRUE(lmt);
  EXPECT_EQ(lmt->offset_seconds(), 2 * 3600 + 30 * 60 + 17);
  // Midnight less 2:30:17 is 21:29:43 on the previous day, so dropping the 17 seconds would show
  // here.
  EXPECT_EQ(lmt->At(0).Format(), "1879-12-31T21:29:43Z");
  auto bc = ParseTimestamp("0001-12-31 23:59:59+00 BC");  // the second before year 1
  ASSERT_TRUE(bc);
  // The expected sum relies on a default Time standing at the start of year 1, one second after
  // the parsed text.
  EXPECT_EQ(bc->instant() + std::chrono::seconds(1), Time().instant());
}

TEST(ParseTimestamp, RejectsOtherTexts) {
  // Among these, "00:30:0" makes the text 18 characters long, too short for the fixed layout, and
  // then fails the two-digit seconds. "+3" fails the two-digit offset hour, and " AD" is left over
  // after a valid time.
  for (const char* text :
       {"infinity", "-infinity", "", "2024-03-01", "2024-13-01 00:00:00+00",
        "2024-03-01T00:30:00+03", "2024-03-01 00:30:00+3", "2024-03-01 00:30:00+03 AD",
        "03/01/2024 00:30:00", "2024-03-01 00:30:0", "2024-03-01 00:3x:00+00",
        "2024-03-01 25:00:00+00", "2024-03-32 00:00:00+00", "2024-03-01 00:30:00x"}) {
    auto t = ParseTimestamp(text);
    EXPECT_FALSE(t) << text;
    if (!t) {
      EXPECT_NE(t.error().Text().find("parsing timestamp"), std::string::npos);
    }
  }
}

// A null value stands for NULL and must skip strlen, which needs a real string. strlen also stops
// at the first NUL, so the test with a NUL inside calls ConvertColumn directly.
Status Convert(const char* value, Dest dest) {
  return ConvertColumn(value, value ? std::strlen(value) : 0, dest);
}

TEST(ConvertColumn, EveryKind) {
  std::int64_t id = 0;
  // The lowest int64 has no positive counterpart, so reading the digits first and negating
  // afterwards would overflow.
  ASSERT_TRUE(Convert("-9223372036854775808", &id));
  EXPECT_EQ(id, INT64_MIN);
  std::string text;
  ASSERT_TRUE(Convert("", &text));
  EXPECT_EQ(text, "");
  ASSERT_TRUE(Convert("Привет", &text));
  EXPECT_EQ(text, "Привет");
  bool flag = false;
  ASSERT_TRUE(Convert("t", &flag));
  EXPECT_TRUE(flag);
  ASSERT_TRUE(Convert("f", &flag));
  EXPECT_FALSE(flag);
  Time t;
  ASSERT_TRUE(Convert("2024-03-01 00:30:00+03", &t));
  EXPECT_EQ(t.Format(), "2024-03-01T00:30:00+03:00");
}

TEST(ConvertColumn, NullableTextKeepsNullApartFromEmpty) {
  // Starting from "old" shows that NULL clears an earlier value instead of leaving it in place.
  std::optional<std::string> v = "old";
  ASSERT_TRUE(Convert(nullptr, &v));
  EXPECT_FALSE(v.has_value());
  ASSERT_TRUE(Convert("", &v));
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, "");
  std::optional<std::string_view> view = "old";
  ASSERT_TRUE(Convert(nullptr, &view));
  EXPECT_FALSE(view.has_value());
  ASSERT_TRUE(Convert("", &view));
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(*view, "");
}

// A view is the column's own bytes, not a copy: a value with a NUL inside and the bytes
// after the given length are not read.
TEST(ConvertColumn, ViewsPointAtTheValue) {
  // Six bytes take in the NUL and end with the '|', leaving "rest" outside the view.
  const char value[] = "ab\0cd|rest";
  std::string_view view;
  ASSERT_TRUE(ConvertColumn(value, 6, &view));
  // Equal addresses, not just equal text, show that nothing was copied.
  EXPECT_EQ(view.data(), value);
  EXPECT_EQ(view, std::string_view(value, 6));
  std::optional<std::string_view> nullable;
  ASSERT_TRUE(ConvertColumn(value, 2, &nullable));
  ASSERT_TRUE(nullable.has_value());
  EXPECT_EQ(nullable->data(), value);
  EXPECT_EQ(*nullable, "ab");
}

TEST(ConvertColumn, Failures) {
  std::int64_t id = 0;
  std::string text;
  std::string_view view;
  bool flag = false;
  Time t;
  // The destinations point at the locals above, which therefore have to be declared before the
  // table and outlive it.
  struct Case {
    const char* value;
    Dest dest;
    const char* error;
  };
  // The twenty-digit number is well formed but too large for int64, and is reported with the same
  // "invalid syntax" text as "12x".
  const Case cases[] = {
      {nullptr, &id, "converting NULL to int64 is unsupported"},
      {nullptr, &text, "converting NULL to string is unsupported"},
      {nullptr, &view, "converting NULL to string is unsupported"},
      {nullptr, &flag, "converting NULL to bool is unsupported"},
      {nullptr, &t, "converting NULL to time.Time is unsupported"},
      {"12x", &id, "converting \"12x\" to int64: invalid syntax"},
      {"99999999999999999999", &id, "converting \"99999999999999999999\" to int64: invalid syntax"},
      {"yes", &flag, "converting \"yes\" to bool: invalid syntax"},
      {"infinity", &t, "parsing timestamp \"infinity\": unexpected format"},
  };
  for (const auto& c : cases) {
    auto s = Convert(c.value, c.dest);
    ASSERT_FALSE(s) << c.error;
    EXPECT_EQ(s.error().Text(), c.error);
  }
}

TEST(Arg, TextForms) {
  EXPECT_EQ(Arg(std::int64_t{-5}).Text(), "-5");
  EXPECT_EQ(Arg(true).Text(), "true");
  EXPECT_EQ(Arg(false).Text(), "false");
  EXPECT_EQ(Arg("  a b ").Text(), "  a b ");
  EXPECT_TRUE(Arg(std::optional<std::string>()).IsNull());
  // An optional holding "" must stay apart from an empty optional, as on the reading side: the
  // first is a value, the second NULL.
  const Arg empty(std::optional<std::string>(""));
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(empty.Text(), "");
  auto t = platform::time::ParseRFC3339("2024-03-01T00:30:00+03:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(Arg(*t).Text(), "2024-03-01T00:30:00+03:00");
  // An offset with seconds cannot be written in RFC 3339: the same instant goes at UTC.
  auto lmt = ParseTimestamp("1880-01-01 00:00:00+02:30:17");
  ASSERT_TRUE(lmt);
  EXPECT_EQ(Arg(*lmt).Text(), "1879-12-31T21:29:43Z");
}

}  // namespace
}  // namespace platform::pg
