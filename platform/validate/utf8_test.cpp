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
