/*
 * Pins stemming and lexeme matching to fixed answers: one test runs single words through Stem, the
 * other asks one Matcher which lexeme each word stands for, by its index or -1.
 */
#include "platform/textsearch/matcher.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::textsearch::Lexeme;
using platform::textsearch::Matcher;
using platform::textsearch::Stem;

// The stems PostgreSQL's "russian" configuration gives these words (to_tsvector('russian',
// ...) on PostgreSQL 15), written out as known answers.
TEST(Matcher, StemsAsTheDatabaseDoes) {
  struct Case {
    std::string word, stem;
  };
  const Case cases[] = {
      {"шагами", "шаг"},
      {"шаги", "шаг"},
      {"шаг", "шаг"},
      {"корутины", "корутин"},
      {"корутинах", "корутин"},
      {"queries", "queri"},
      {"happy", "happi"},
      {"utf8", "utf8"},
      {"Всё", "все"},
      {"её", "е"},
      {"Ёжик", "ежик"},
      {"индексов", "индекс"},
      {"PostgreSQL", "postgresql"},
      {"running", "run"},
      {"кэширование", "кэширован"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(Stem(c.word), c.stem);
  }
}

TEST(Matcher, WordsOfTheLexemes) {
  const Matcher m(
      {Lexeme{"шаг", false}, Lexeme{"корут", true}, Lexeme{"happi", false}, Lexeme{"utf8", false}});
  struct Case {
    std::string word;
    int lexeme;
  };
  // Words that begin like a lexeme fail at different steps: "шах" and "котик" share a first letter
  // but miss the lead, while "шагнуть" begins with "шаг" and is turned down only once stemmed.
  const Case cases[] = {
      {"шагами", 0},     {"Шаги", 0},     {"шагнуть", -1}, {"шах", -1},   {"корутины", 1},
      {"Корутинами", 1}, {"корутина", 1}, {"кор", -1},     {"Happy", 2},  {"happiness", 2},
      {"UTF8", 3},       {"utf", -1},     {"", -1},        {"котик", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(m.Match(c.word), c.lexeme);
  }
  // With no lexemes Match answers -1 before it looks at the word's letters.
  EXPECT_EQ(Matcher({}).Match("шаг"), -1);
}

}  // namespace
