#include "platform/textsearch/excerpt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::textsearch::Excerpt;
using platform::textsearch::ExcerptBounds;
using platform::textsearch::Lexeme;
using platform::textsearch::Marked;
using platform::textsearch::MarkWords;
using platform::textsearch::Matcher;

// The marked text with its marks as [ and ].
std::string Shown(const Marked& m) {
  std::string out;
  std::size_t at = 0;
  for (const auto& [b, e] : m.marks) {
    out += m.text.substr(at, b - at) + "[" + m.text.substr(b, e - b) + "]";
    at = e;
  }
  return out + m.text.substr(at);
}

const Matcher kCat({Lexeme{"кот", false}, Lexeme{"пес", false}});

TEST(Excerpt, SentencesWithTheMostLexemes) {
  const ExcerptBounds one{.fragments = 1, .min_chars = 0, .max_chars = 200};
  const ExcerptBounds two{.fragments = 2, .min_chars = 0, .max_chars = 200};
  struct Case {
    std::string text;
    ExcerptBounds bounds;
    std::string excerpt;
  };
  const Case cases[] = {
      {"", one, ""},
      // The sentence with both words wins over the earlier one with one.
      {"Жил-был кот. Ничего особенного. Кот и пёс дружили! Конец.", one, "[Кот] и [пёс] дружили!"},
      // Equals: the earlier one; the next fragment adds what the first lacks if it can; in the
      // text's order, joined.
      {"Первый кот. Пусто тут. Второй кот. Третий пёс.", two, "Первый [кот]. … Третий [пёс]."},
      // A line ends a sentence (a heading never runs into its paragraph).
      {"Про кота\nКот спал", one, "Про [кота]"},
      {"Заголовок про пса\nТекст, где кот.", one, "Текст, где [кот]."},
      // Not a sentence end: a lower-case word after the point ("т. е."), no blank.
      {"Это кот, т. е. зверь. Потом пёс.", one, "Это [кот], т. е. зверь."},
      {"Версия 1.5 кот. Дальше.", one, "Версия 1.5 [кот]."},
      // Quotes and brackets close a sentence with it; a dash or a quote may open the next.
      {"Он сказал: «Кот!» — Пёс молчал.", one, "Он сказал: «[Кот]!»"},
      {"Он сказал: «Кот!» — Пёс молчал.", two, "Он сказал: «[Кот]!» … — [Пёс] молчал."},
      // No match: the beginning.
      {"Ничего. Совсем ничего.", one, "Ничего."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Shown(Excerpt(c.text, kCat, c.bounds)), c.excerpt);
  }
}

TEST(Excerpt, ShortSentencesTakeTheNextOnesWithinTheBound) {
  const std::string text = "Кот. Спит. Долго спит на диване.\nДругая строка.";
  EXPECT_EQ(Shown(Excerpt(text, kCat, {.fragments = 1, .min_chars = 20, .max_chars = 40})),
            "[Кот]. Спит. Долго спит на диване.");
  // The next sentence would pass max_chars: the fragment stops before it.
  EXPECT_EQ(Shown(Excerpt(text, kCat, {.fragments = 1, .min_chars = 20, .max_chars = 20})),
            "[Кот]. Спит.");
  // Never past the end of the line.
  EXPECT_EQ(
      Shown(Excerpt("Кот.\nДальше.", kCat, {.fragments = 1, .min_chars = 100, .max_chars = 200})),
      "[Кот].");
  // A fragment does not take a sentence another one has.
  EXPECT_EQ(
      Shown(Excerpt("Пёс. Кот и пёс.", kCat, {.fragments = 2, .min_chars = 100, .max_chars = 200})),
      "[Пёс]. … [Кот] и [пёс].");
}

TEST(Excerpt, ALongSentenceIsCutAtWordsAroundItsMatch) {
  std::string before, after;
  for (int i = 0; i < 30; ++i) before += "слово" + std::to_string(i) + " ";
  for (int i = 0; i < 30; ++i) after += " далее" + std::to_string(i);
  const std::string text = before + "кот" + after + ".";
  const Marked m = Excerpt(text, kCat, {.fragments = 1, .min_chars = 0, .max_chars = 60});
  const std::string shown = Shown(m);
  EXPECT_TRUE(shown.starts_with("…слово")) << shown;
  EXPECT_TRUE(shown.ends_with("…")) << shown;
  EXPECT_NE(shown.find(" [кот] далее0"), std::string::npos) << shown;
  // Whole words only, and at most the bound (and the two ellipses).
  EXPECT_EQ(shown.find("…слово2 "), std::string::npos) << "starts at a word: " << shown;
  std::size_t chars = 0;
  for (const unsigned char c : m.text) chars += (c & 0xC0) != 0x80;
  EXPECT_LE(chars, 62u) << m.text;
  EXPECT_TRUE(m.text.find(" далее") != std::string::npos);
  const std::size_t last = m.text.rfind("далее");
  EXPECT_EQ(m.text.find_first_of(" ", last), std::string::npos) << "ends at a word: " << m.text;
}

TEST(Excerpt, MarkWordsMarksEveryMatch) {
  EXPECT_EQ(Shown(MarkWords("Кот, пёс и ещё кот", kCat)), "[Кот], [пёс] и ещё [кот]");
  EXPECT_EQ(Shown(MarkWords("котлета", kCat)), "котлета");
  EXPECT_EQ(Shown(MarkWords("", kCat)), "");
}

}  // namespace
