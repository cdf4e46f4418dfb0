// Markdown in, HTML out: CommonMark, each GitHub extension, raw HTML kept, code escaped.

#include "platform/markdown/markdown.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::markdown {
namespace {

// Runs a table of Markdown sources through ToHTML and compares each result with the full expected
// HTML, byte for byte. Tag order, attribute order and trailing newlines all count, so a change in
// how the renderer lays out its output fails here even if a browser would show the same page.
TEST(MarkdownTest, ToHTML) {
  struct Case {
    // Held as std::string rather than C strings because a string carries its own length, which
    // lets a source contain a NUL.
    std::string name, markdown, html;
  };
  // A new case is one more row. The last row passes the length 6 explicitly: built from the
  // literal alone, the string would end at the NUL and lose the "c" after it.
  const Case cases[] = {
      {"empty", "", ""},
      {"paragraphs and emphasis", "Привет, *мир*\n\nи **жирный**",
       "<p>Привет, <em>мир</em></p>\n<p>и <strong>жирный</strong></p>\n"},
      {"headings", "# Один\n## Два ##\n", "<h1>Один</h1>\n<h2>Два</h2>\n"},
      {"fenced code with a language, escaped",
       "```cpp\ntemplate <typename T> a && b > c </script>\n```\n",
       "<pre><code class=\"language-cpp\">template &lt;typename T&gt; a &amp;&amp; b &gt; c "
       "&lt;/script&gt;\n</code></pre>\n"},
      {"only the info string's first word", "~~~ go linenos\nx\n~~~\n",
       "<pre><code class=\"language-go\">x\n</code></pre>\n"},
      {"fenced code without a language", "```\n<b>\n```\n",
       "<pre><code>&lt;b&gt;\n</code></pre>\n"},
      {"inline code", "a `<T>` b", "<p>a <code>&lt;T&gt;</code> b</p>\n"},
      {"raw HTML kept", "<div class=\"x\"><script>go()</script></div>\n\ntext <kbd>Ctrl</kbd>",
       "<div class=\"x\"><script>go()</script></div>\n<p>text <kbd>Ctrl</kbd></p>\n"},
      {"table", "| a | b |\n|:--|--:|\n| 1 | 2 |\n",
       "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"right\">b</th>\n</tr>\n"
       "</thead>\n<tbody>\n<tr>\n<td align=\"left\">1</td>\n<td align=\"right\">2</td>\n</tr>\n"
       "</tbody>\n</table>\n"},
      {"strikethrough", "~~было~~", "<p><del>было</del></p>\n"},
      {"autolinks", "see https://example.com/a?b=1 and www.example.org.",
       "<p>see <a href=\"https://example.com/a?b=1\">https://example.com/a?b=1</a> and <a "
       "href=\"http://www.example.org\">www.example.org</a>.</p>\n"},
      {"task list", "- [x] сделано\n- [ ] нет\n",
       "<ul>\n<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> сделано</li>\n<li><input "
       "type=\"checkbox\" disabled=\"\" /> нет</li>\n</ul>\n"},
      {"footnote", "Текст[^n].\n\n[^n]: Сноска.\n",
       "<p>Текст<sup class=\"footnote-ref\"><a href=\"#fn-n\" id=\"fnref-n\" "
       "data-footnote-ref>1</a></sup>.</p>\n<section class=\"footnotes\" data-footnotes>\n<ol>\n"
       "<li id=\"fn-n\">\n<p>Сноска. <a href=\"#fnref-n\" class=\"footnote-backref\" "
       "data-footnote-backref aria-label=\"Back to "
       "content\">↩</a></p>\n</li>\n</ol>\n</section>\n"},
      {"not UTF-8 and NUL", std::string("a\xff b\0c", 6), "<p>a\uFFFD b\uFFFDc</p>\n"},
  };
  for (const Case& c : cases) {
    // Adds the case's name to a failure message, since all rows fail at the same line.
    SCOPED_TRACE(c.name);
    // EXPECT rather than ASSERT, so one wrong row does not hide the results of those after it.
    EXPECT_EQ(ToHTML(c.markdown), c.html);
  }
}

}  // namespace
}  // namespace platform::markdown
