/*
 * Checks parsing, the Russian plural rule, number formatting and the contents of the Russian
 * locale. Most inputs are texts that go through D, and so through ParseDecimal, before reaching
 * the function under test, which means a parsing fault can also show up in the plural and format
 * tests.
 */
#include "platform/validate/locale.h"

#include <gtest/gtest.h>

namespace platform::validate {
namespace {

// A failed parse is recorded as a test failure, then the default "0" is returned, so the caller's
// loop can go on to its remaining cases.
Decimal D(std::string_view text) {
  auto d = ParseDecimal(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d.value_or(Decimal{});
}

TEST(RussianCardinal, ClassesOverARangeOfNumbers) {
  struct Case {
    const char* number;
    PluralClass want;
  };
  // The rows sit on the edges of the rule: 11 to 14 against 1 to 4, the same endings again after
  // 100, and 21 and 101, which return to kOne. "007" checks that leading zeros do not matter.
  const Case cases[] = {
      {"0", PluralClass::kMany},
      {"1", PluralClass::kOne},
      {"2", PluralClass::kFew},
      {"3", PluralClass::kFew},
      {"4", PluralClass::kFew},
      {"5", PluralClass::kMany},
      {"9", PluralClass::kMany},
      {"10", PluralClass::kMany},
      {"11", PluralClass::kMany},
      {"12", PluralClass::kMany},
      {"13", PluralClass::kMany},
      {"14", PluralClass::kMany},
      {"15", PluralClass::kMany},
      {"20", PluralClass::kMany},
      {"21", PluralClass::kOne},
      {"22", PluralClass::kFew},
      {"24", PluralClass::kFew},
      {"25", PluralClass::kMany},
      {"100", PluralClass::kMany},
      {"101", PluralClass::kOne},
      {"102", PluralClass::kFew},
      {"111", PluralClass::kMany},
      {"112", PluralClass::kMany},
      {"114", PluralClass::kMany},
      {"121", PluralClass::kOne},
      {"122", PluralClass::kFew},
      {"255", PluralClass::kMany},
      {"1001", PluralClass::kOne},
      {"1011", PluralClass::kMany},
      {"-1", PluralClass::kOne},
      {"-3", PluralClass::kFew},
      {"007", PluralClass::kMany},
      // A fraction digit, even a zero one, makes every number "other".
      {"1.0", PluralClass::kOther},
      {"1.5", PluralClass::kOther},
      {"2.50", PluralClass::kOther},
      {"11.5", PluralClass::kOther},
      {"0.0", PluralClass::kOther},
      // Longer than any integer type: only the last two digits matter.
      {"100000000000000000000000000001", PluralClass::kOne},
      {"100000000000000000000000000012", PluralClass::kMany},
  };
  for (const Case& c : cases) {
    // Comparing names makes a failure print words such as "few" and "many", with the number beside
    // them.
    EXPECT_EQ(PluralName(RussianCardinal(D(c.number))), PluralName(c.want)) << c.number;
  }
}

TEST(RussianNumberFormat, GroupsOnlyAboveThreeDigits) {
  const Locale ru = Russian();
  struct Case {
    const char* number;
    const char* want;
  };
  // "999" and "1000" lie on both sides of the grouping limit. "0255" has four digits as written
  // but three once its leading zero is dropped, so it gets no separator.
  const Case cases[] = {
      {"0", "0"},
      {"7", "7"},
      {"255", "255"},
      {"999", "999"},
      {"1000", "1\u00A0000"},
      {"12345", "12\u00A0345"},
      {"123456", "123\u00A0456"},
      {"1234567", "1\u00A0234\u00A0567"},
      {"2.5", "2,5"},
      {"2.50", "2,50"},
      {"1234.56", "1\u00A0234,56"},
      {"-1234", "-1\u00A0234"},
      {"0255", "255"},
  };
  for (const Case& c : cases) EXPECT_EQ(ru.FormatNumber(D(c.number)), c.want) << c.number;
  // The smallest int64 is written as a subtraction because 9223372036854775808 does not fit in a
  // signed 64-bit literal. It checks that DecimalOf takes the magnitude without overflow.
  EXPECT_EQ(ru.FormatNumber(DecimalOf(-9223372036854775807LL - 1)),
            "-9\u00A0223\u00A0372\u00A0036\u00A0854\u00A0775\u00A0808");
}

TEST(ParseDecimal, RefusesAnythingButDigitsAndOnePoint) {
  // "1,5" is refused although Russian output uses a comma: parsing accepts only a point, whatever
  // the locale.
  for (const char* bad : {"", "-", "abc", "1.", ".5", "+1", " 1", "1 ", "1e3", "1.2.3", "1,5"}) {
    auto d = ParseDecimal(bad);
    // ASSERT leaves the test here if the parse succeeded, so error() is read only from a failed
    // result.
    ASSERT_FALSE(d.has_value()) << bad;
    EXPECT_NE(d.error().Text().find("not a decimal number"), std::string::npos);
  }
}

TEST(RussianLocale, NameAndClasses) {
  const Locale ru = Russian();
  EXPECT_EQ(ru.name, "ru");
  // The vectors are compared element by element, so the order of the classes counts too.
  EXPECT_EQ(ru.cardinals, (std::vector<PluralClass>{PluralClass::kOne, PluralClass::kFew,
                                                    PluralClass::kMany, PluralClass::kOther}));
}

}  // namespace
}  // namespace platform::validate
