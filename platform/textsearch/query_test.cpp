#include "platform/textsearch/query.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::textsearch::ParseWebQuery;

TEST(WebQuery, Syntax) {
  struct Case {
    std::string typed, tsquery;
    std::size_t terms;
  };
  const Case cases[] = {
      {"", "", 0},
      {"  ,.!  ", "", 0},
      {"кот", "'кот':*", 1},
      {"кот пёс", "'кот' & 'пёс':*", 2},
      {"Кот кот КОТ", "'Кот' & 'кот' & 'КОТ':*", 1},
      {"ёж ежа", "'ёж' & 'ежа':*", 2},
      {"ежи ёжи", "'ежи' & 'ёжи':*", 1},
      // Short last words and operators' neighbours are not prefixes.
      {"go", "'go'", 1},
      {"кот -пёс", "'кот' & !'пёс'", 2},
      {"кот or пёс", "'кот' | 'пёс':*", 2},
      {"кот OR пёс", "'кот' | 'пёс':*", 2},
      {"or кот", "'кот':*", 1},
      {"кот or", "'кот'", 1},
      {"\"серый волк\" ест", "( 'серый' <-> 'волк' ) & 'ест':*", 3},
      {"ест \"серый волк\"", "'ест' & ( 'серый' <-> 'волк' )", 3},
      {"ест \"серый волк", "'ест' & ( 'серый' <-> 'волк' )", 3},
      {"-\"серый волк\" ест", "!( 'серый' <-> 'волк' ) & 'ест':*", 3},
      {"\"один\"", "'один'", 1},
      {"\"or\" кот", "'or' & 'кот':*", 2},
      // A hyphen inside a word keeps it whole; each part counts.
      {"онлайн-сервис", "'онлайн-сервис':*", 2},
      {"кот - пёс", "'кот' & 'пёс':*", 2},
      {"кот-", "'кот'", 1},
      {"a-b-c", "'a-b-c':*", 3},
      // Whatever else is typed never reaches the tsquery: it only separates words.
      {"'; DROP TABLE article;--", "'DROP' & 'TABLE' & 'article'", 3},
      {"a&b|c!(d):*<->e\\f'g", "'a' & 'b' & 'c' & 'd' & 'e' & 'f' & 'g'", 7},
      {"C++ и C#", "'C' & 'и' & 'C'", 2},
      {"шаг…шагами «кавычки»", "'шаг' & 'шагами' & 'кавычки'", 3},
      {"2026 год", "'2026' & 'год':*", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto q = ParseWebQuery(c.typed, 8);
    EXPECT_EQ(q.tsquery, c.tsquery);
    EXPECT_EQ(q.terms, c.terms);
    EXPECT_FALSE(q.cut);
  }
}

TEST(WebQuery, AtMostTheDistinctTermsAllowed) {
  struct Case {
    std::string typed, tsquery;
    std::size_t terms;
    bool cut;
  };
  const Case cases[] = {
      {"a1 a2 a3", "'a1' & 'a2' & 'a3'", 3, false},
      {"a1 a2 a3 a4", "'a1' & 'a2' & 'a3'", 3, true},
      // Repeats are one term; the last one fits, so the query is whole and its end a prefix.
      {"кот кот пёс кот", "'кот' & 'кот' & 'пёс' & 'кот':*", 2, false},
      {"кот пёс сом ёж", "'кот' & 'пёс' & 'сом'", 3, true},
      // A hyphenated word that does not fit is left out whole.
      {"a1 a2 b1-b2", "'a1' & 'a2'", 2, true},
      // An open phrase is closed with the words that fit.
      {"a1 \"a2 a3 a4 a5\"", "'a1' & ( 'a2' <-> 'a3' )", 3, true},
      {"a1 a2 a3 or a4", "'a1' & 'a2' & 'a3'", 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto q = ParseWebQuery(c.typed, 3);
    EXPECT_EQ(q.tsquery, c.tsquery);
    EXPECT_EQ(q.terms, c.terms);
    EXPECT_EQ(q.cut, c.cut);
  }
  // Two hundred words, eight kept.
  std::string many;
  for (int i = 0; i < 200; ++i) many += "w" + std::to_string(i) + " ";
  const auto q = ParseWebQuery(many, 8);
  EXPECT_EQ(q.tsquery, "'w0' & 'w1' & 'w2' & 'w3' & 'w4' & 'w5' & 'w6' & 'w7'");
  EXPECT_TRUE(q.cut);
}

}  // namespace
