// Words as a reader sees them, and the minutes they take.

#include "internal/helpers/reading/reading.h"

#include <gtest/gtest.h>

#include <string>

namespace blog::helpers::reading {
namespace {

TEST(ReadingTest, CountWords) {
  struct Case {
    std::string html;
    std::size_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"<p>Привет, мир!</p>", 2},
      {"<p>Один<br>два</p><p>три</p>", 3},
      {"<a href=\"https://example.com/a b\" title=\"не слова\">ссылка</a>", 1},
      {"C++ — это язык, 2024 год; «кавычки»… и т.д.", 9},
      {"a&nbsp;b&amp;c &lt;d&gt;", 4},
      {"<!-- скрыто --><script>var x = 1;</script><style>p{}</style>видно", 1},
      {"<pre><code><span class=\"hl-keyword\">int</span> x = 1;</code></pre>", 3},
      {"Café naïve straße 日本", 4},
      {"a < b > c", 3},
      {"раз <script>два", 1},  // a script never closed hides the rest
      {"раз <script>два</script", 1},  // a "<" that opens no tag is text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(CountWords(c.html), c.want);
  }
}

TEST(ReadingTest, ReadingTime) {
  EXPECT_EQ(ReadingTime(0), "1 мин чтения");
  EXPECT_EQ(ReadingTime(1), "1 мин чтения");
  EXPECT_EQ(ReadingTime(180), "1 мин чтения");
  EXPECT_EQ(ReadingTime(181), "2 мин чтения");
  EXPECT_EQ(ReadingTime(900), "5 мин чтения");
}

}  // namespace
}  // namespace blog::helpers::reading
