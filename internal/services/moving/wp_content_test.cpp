/*
 * Pins down what ConvertWordPressContent returns for small inputs, using GoogleTest. One test
 * compares the whole HTML for a table of named cases; the other checks the shortcode counts and
 * two fragments of the output. Both go through the public function, so the passes behind it are
 * tested together.
 */
#include "internal/services/moving/wp_content.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using blog::services::moving::ConvertWordPressContent;

// The HTML must match to the character, so a change in where newlines go shows up here. The
// caption cases expect the figcaption and the closing figure tag on lines of their own, because
// IsolateBlocks splits the figure at those points.
TEST(WordPressContentTest, AsWordPressShowsIt) {
  struct Case {
    const char* name;
    std::string content, html;
  };
  const std::vector<Case> cases = {
      {"paragraphs and line breaks", "Первый абзац\nвторая строка\n\nВторой абзац",
       "<p>Первый абзац<br />\nвторая строка</p>\n<p>Второй абзац</p>"},
      {"carriage returns", "a\r\n\r\nb", "<p>a</p>\n<p>b</p>"},
      {"block elements stand alone", "Текст\n<h2>Заголовок</h2>\n<ul>\n<li>один</li>\n</ul>\nЕщё",
       "<p>Текст</p>\n<h2>Заголовок</h2>\n<ul>\n<li>один</li>\n</ul>\n<p>Ещё</p>"},
      {"pre kept exactly", "До\n\n<pre>x = 1\n\n\ty = \"\\n\"</pre>\n\nПосле",
       "<p>До</p>\n<pre>x = 1\n\n\ty = \"\\n\"</pre>\n<p>После</p>"},
      {"backslashes and quotes", "C:\\\\temp \\\"x\\\" 'y'", "<p>C:\\\\temp \\\"x\\\" 'y'</p>"},
      {"read-more comment", "Начало\n\n<!--more-->\n\nКонец",
       "<p>Начало</p>\n<!--more-->\n<p>Конец</p>"},
      {"block editor: comments out, nothing wrapped",
       "<!-- wp:paragraph -->\n<p>Абзац</p>\n<!-- /wp:paragraph -->\n\n<!-- wp:heading "
       "{\"level\":3} -->\n<h3>Раздел</h3>\n<!-- /wp:heading -->",
       "<p>Абзац</p>\n\n<h3>Раздел</h3>"},
      {"caption",
       "[caption id=\"attachment_7\" align=\"aligncenter\" width=\"300\"]<img "
       "src=\"/a.jpg\" alt=\"\" /> Кот на окне[/caption]",
       "<figure><img src=\"/a.jpg\" alt=\"\" />\n<figcaption>Кот на окне</figcaption>\n</figure>"},
      {"caption with a link and an attribute",
       "[caption caption=\"Подпись\"]<a href=\"/b.jpg\"><img src=\"/b.jpg\"></a>[/caption]",
       "<figure><a href=\"/b.jpg\"><img src=\"/b.jpg\"></a>\n<figcaption>Подпись</figcaption>"
       "\n</figure>"},
  };
  for (const auto& c : cases) {
    // Puts the case's name into a failure message, as the cases share one EXPECT_EQ.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConvertWordPressContent(c.content).HTML, c.html);
  }
}

TEST(WordPressContentTest, ShortcodesStayAndAreCounted) {
  const auto out = ConvertWordPressContent(
      "[gallery ids=\"1,2\"]\n\n[embed]https://v.example/x[/embed] [gallery] [[escaped]] "
      "[1] [caption]<img src=\"/c.jpg\">[/caption]");
  // gallery is 2, once with attributes and once without; embed is 1, since its closing form
  // doesn't count. The caption became a figure before the counting, and "[[escaped]]" and "[1]"
  // are not shortcodes.
  EXPECT_EQ(out.Shortcodes, (std::map<std::string, int>{{"embed", 1}, {"gallery", 2}}));
  EXPECT_NE(out.HTML.find("[gallery ids=\"1,2\"]"), std::string::npos) << out.HTML;
  EXPECT_NE(out.HTML.find("<figure><img src=\"/c.jpg\"></figure>"), std::string::npos) << out.HTML;
}

}  // namespace
