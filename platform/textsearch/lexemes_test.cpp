/*
 * Runs PositiveLexemes over a table of printed queries and compares each result as one line of
 * text, which checks order, dropped repeats and prefix marks at once.
 */
#include "platform/textsearch/lexemes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::textsearch::PositiveLexemes;

// The lexemes as one line, a prefix written with ":*".
std::string Line(std::string_view printed) {
  std::string out;
  for (const auto& l : PositiveLexemes(printed)) {
    if (!out.empty()) out += ' ';
    out += l.text + (l.prefix ? ":*" : "");
  }
  return out;
}

TEST(PositiveLexemes, Table) {
  struct Case {
    std::string printed, lexemes;
  };
  // Backslashes are escaped for C++ as well: the query written with four holds two, which stand
  // for one in the lexeme.
  const Case cases[] = {
      {"", ""},
      {"'кот'", "кот"},
      {"'кот' & 'пес':*", "кот пес:*"},
      {"'кот' & !'пес'", "кот"},
      {"!!'кот'", "кот"},
      {"'a' | 'b' & 'a'", "a b"},
      {"'a':* & 'a'", "a:* a"},
      {"( 'сер' <-> 'волк' ) & 'ест'", "сер волк ест"},
      {"!( 'сер' <-> 'волк' ) & 'ест'", "ест"},
      {"!( 'a' & !'b' ) & 'c'", "b c"},
      {"'a':AB & 'b':*C", "a b:*"},
      {"'it''s' & 'c:\\\\x'", "it's c:\\x"},
      {"'онлайн-сервис':* <-> 'онлайн':* <-> 'сервис':*", "онлайн-сервис:* онлайн:* сервис:*"},
  };
  for (const auto& c : cases) {
    // Names the query in a failure message, since all cases share one assertion.
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(Line(c.printed), c.lexemes);
  }
}

}  // namespace
