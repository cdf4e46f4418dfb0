#include "platform/validate/utf8.h"

#include <gtest/gtest.h>

namespace platform::validate {
namespace {

TEST(CountCodePoints, CountsCharactersNotBytes) {
  struct Case {
    std::string text;
    std::size_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"ёж", 2},            // two bytes each
      {"€", 1},             // three bytes
      {"😀a", 2},            // four bytes
      {"\xff", 1},          // a byte that starts nothing
      {"\xd0", 1},          // a truncated sequence
      {"\x80\x80", 2},      // stray continuation bytes
      {"\xc0\xaf", 2},      // overlong "/"
      {"\xed\xa0\x80", 3},  // a surrogate
      {"я\xffя", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(CountCodePoints(c.text), c.want) << c.text;
}

TEST(ValidUTF8, RefusesEveryMalformedSequence) {
  struct Case {
    std::string text;
    bool want;
  };
  const Case cases[] = {
      {"", true},
      {"first-steps", true},
      {"ёж€😀", true},
      {"\xef\xbf\xbd", true},      // U+FFFD itself is text
      {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF, the last code point
      {"\xff", false},
      {"abc\xd0", false},           // cut off at the end
      {"\x80", false},              // a stray continuation byte
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong, three bytes
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xd0\xd0\xb6", false},      // a lead byte where a continuation belongs
      {"я\xffя", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ValidUTF8(c.text), c.want) << ::testing::PrintToString(c.text);
}

TEST(UpperFirst, MapsOnlyTheFirstCodePoint) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"", ""},
      {"название обязательное поле", "Название обязательное поле"},
      {"ёлка", "Ёлка"},
      {"яблоко", "Яблоко"},
      {"ѣ", "Ѣ"},
      {"ґ", "Ґ"},
      {"url должен", "Url должен"},
      {"été", "Été"},
      {"ÿ", "Ÿ"},
      {"ω", "Ω"},
      {"ς", "Σ"},
      {"Тег", "Тег"},
      {"1 символ", "1 символ"},
      {"\xffабв", "\xffабв"},
      {"абв\xff", "Абв\xff"},
  };
  for (const Case& c : cases) EXPECT_EQ(UpperFirst(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace platform::validate
