/*
 * Feeds FrontMatterDate a table of date spellings and compares each parsed time, formatted again,
 * with the expected text.
 */
#include "internal/services/moving/markdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FrontMatterDateTest, TheFormsGeneratorsWrite) {
  struct Case {
    const char* text;
    const char* rfc;  // empty: not a date
  };
  // A written offset survives the round trip ("+0300" comes back as "+03:00"), as does a fraction
  // of a second; month 13 is refused, not carried into the next year.
  for (const auto& c : std::vector<Case>{
           {"2021-03-05", "2021-03-05T00:00:00Z"},
           {"2021-03-05T13:30:00+03:00", "2021-03-05T13:30:00+03:00"},
           {"2021-03-05 13:30:00 +0300", "2021-03-05T13:30:00+03:00"},
           {"2021-03-05 13:30:00 -0530", "2021-03-05T13:30:00-05:30"},
           {"2021-03-05 13:30", "2021-03-05T13:30:00Z"},
           {"2021-03-05T13:30+03:00", "2021-03-05T13:30:00+03:00"},
           {"2021-03-05T13:30:00.5Z", "2021-03-05T13:30:00.5Z"},
           {"2021-03-05T13:30:00", "2021-03-05T13:30:00Z"},
           {"вчера", ""},
           {"2021-13-45", ""},
       }) {
    SCOPED_TRACE(c.text);
    const auto date = blog::services::moving::FrontMatterDate(c.text);
    if (*c.rfc == '\0') {
      EXPECT_FALSE(date);
      continue;
    }
    // An ASSERT because the next line dereferences the date; it ends the whole table at the first
    // miss.
    ASSERT_TRUE(date);
    EXPECT_EQ(date->Format(), c.rfc);
  }
}

}  // namespace
