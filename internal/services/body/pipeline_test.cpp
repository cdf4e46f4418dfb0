// The save pipeline as tables: Markdown in, HTML out (code with < & > and </script> inside,
// headings, [[toc]], the GitHub extensions); HTML bodies kept as written but for ids and
// highlighting; each finishing step's edge cases; the copy without anchors that feeds carry.
// The highlighter is the real program.

#include "internal/services/body/pipeline.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/services/body/anchors.h"

namespace blog::services::body {
namespace {

using models::SourceFormat;

// Runs RenderBody directly on the test's thread, with no workers, queue or time limit between, so
// a failure here points at the steps themselves.
class BodyPipelineTest : public ::testing::Test {
 protected:
  std::string Render(SourceFormat format, const std::string& text) {
    const auto ctx = platform::async::Context::Background();
    // Only the highlighter and the context are given; media stays null, so ShowPictures returns
    // the text at once and an img in a case is expected back untouched. Finishing holds
    // references, and both objects outlive the call.
    return RenderBody({format, text}, Finishing{highlighter_, ctx});
  }

  platform::highlight::Highlighter highlighter_{{}};
};

// Filled by position in the order name, source, html; all three are strings, so a swapped pair
// would still compile.
struct Case {
  std::string name, source, html;
};

// Each expected string is the output of all the steps together. The klingon case has a doubly
// escaped ampersand, since its source spells out a reference and code shows it literally.
TEST_F(BodyPipelineTest, Markdown) {
  // The two "Привет, мир" headings share one slug, so IDs::New finds privet-mir taken at n = 1 and
  // gives privet-mir-2 at n = 2. The heading fn-1 becomes fn-1-2 although the footnote with that
  // id stands later in the page, because the ids of the whole document are collected before the
  // first heading gets one. The table of contents stands above its headings and still links to
  // their ids, since AnchorHeadings has run over the whole body before TableOfContents; the h1 has
  // no entry.
  const Case cases[] = {
      {"code with markup characters, highlighted and escaped",
       "```cpp\nif (a < b && c > d) f(\"</script>\");\n```\n",
       "<pre><code class=\"language-cpp\"><span class=\"hl-keyword\">if</span> <span "
       "class=\"hl-symbol\">(</span>a <span class=\"hl-symbol\">&lt;</span> b <span "
       "class=\"hl-symbol\">&amp;&amp;</span> c <span class=\"hl-symbol\">&gt;</span> d<span "
       "class=\"hl-symbol\">)</span> <span class=\"hl-function\">f</span><span "
       "class=\"hl-symbol\">(</span><span "
       "class=\"hl-string\">&#34;&lt;/script&gt;&#34;</span><span "
       "class=\"hl-symbol\">);</span>\n</code></pre>\n"},
      {"unknown language: escaped, no colours", "```klingon\n<b>&amp;</b>\n```\n",
       "<pre><code class=\"language-klingon\">&lt;b&gt;&amp;amp;&lt;/b&gt;\n</code></pre>\n"},
      {"no language: escaped, no colours", "```\na < b\n```\n",
       "<pre><code>a &lt; b\n</code></pre>\n"},
      {"headings: ids, anchors, repeats", "# Привет, мир!\n## Привет, мир\n### C++ и C#\n",
       "<h1 id=\"privet-mir\">Привет, мир!<a class=\"heading-anchor\" href=\"#privet-mir\" "
       "aria-hidden=\"true\" tabindex=\"-1\">#</a></h1>\n<h2 id=\"privet-mir-2\">Привет, "
       "мир<a class=\"heading-anchor\" href=\"#privet-mir-2\" aria-hidden=\"true\" "
       "tabindex=\"-1\">#</a></h2>\n<h3 id=\"cpp-i-csharp\">C++ и C#<a class=\"heading-anchor\" "
       "href=\"#cpp-i-csharp\" aria-hidden=\"true\" tabindex=\"-1\">#</a></h3>\n"},
      {"table of contents of h2 and h3",
       "[[toc]]\n\n# Заглавие\n## Один\n### Один и половина\n## Два\n",
       "<nav class=\"toc\" aria-label=\"Содержание\">\n<p class=\"toc-title\">Содержание</p>\n"
       "<ol>\n<li><a href=\"#odin\">Один</a>\n<ol>\n<li><a href=\"#odin-i-polovina\">Один и "
       "половина</a></li>\n</ol>\n</li>\n<li><a href=\"#dva\">Два</a></li>\n</ol>\n</nav>\n\n"
       "<h1 id=\"zaglavie\">Заглавие<a class=\"heading-anchor\" href=\"#zaglavie\" "
       "aria-hidden=\"true\" tabindex=\"-1\">#</a></h1>\n<h2 id=\"odin\">Один<a "
       "class=\"heading-anchor\" href=\"#odin\" aria-hidden=\"true\" tabindex=\"-1\">#</a></h2>\n"
       "<h3 id=\"odin-i-polovina\">Один и половина<a class=\"heading-anchor\" "
       "href=\"#odin-i-polovina\" aria-hidden=\"true\" tabindex=\"-1\">#</a></h3>\n<h2 "
       "id=\"dva\">Два<a class=\"heading-anchor\" href=\"#dva\" aria-hidden=\"true\" "
       "tabindex=\"-1\">#</a></h2>\n"},
      {"[[toc]] in code and inline stays", "`[[toc]]`\n\n```\n[[toc]]\n```\n",
       "<p><code>[[toc]]</code></p>\n<pre><code>[[toc]]\n</code></pre>\n"},
      {"[[toc]] without headings is removed", "a\n\n[[toc]]\n", "<p>a</p>\n\n"},
      {"tables, strikethrough, autolinks", "| a |\n|---|\n| ~~b~~ www.example.org |\n",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td><del>b</del> <a "
       "href=\"http://www.example.org\">www.example.org</a></td>\n</tr>\n</tbody>\n</table>\n"},
      {"task lists labelled in Russian", "- [x] да\n- [ ] нет\n",
       "<ul>\n<li><input type=\"checkbox\" checked=\"\" disabled=\"\" aria-label=\"Сделано\" /> "
       "да</li>\n<li><input type=\"checkbox\" disabled=\"\" aria-label=\"Не сделано\" /> "
       "нет</li>\n</ul>\n"},
      {"footnotes: ids kept out of the headings' way, the way back in Russian",
       "## fn-1\n\nА[^1].\n\n[^1]: Б.\n",
       "<h2 id=\"fn-1-2\">fn-1<a class=\"heading-anchor\" href=\"#fn-1-2\" aria-hidden=\"true\" "
       "tabindex=\"-1\">#</a></h2>\n<p>А<sup class=\"footnote-ref\"><a href=\"#fn-1\" "
       "id=\"fnref-1\" data-footnote-ref>1</a></sup>.</p>\n<section class=\"footnotes\" "
       "data-footnotes>\n<ol>\n<li id=\"fn-1\">\n<p>Б. <a href=\"#fnref-1\" "
       "class=\"footnote-backref\" data-footnote-backref aria-label=\"Вернуться к "
       "тексту\">↩</a></p>\n</li>\n</ol>\n</section>\n"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure; EXPECT_EQ below lets the remaining cases run after one.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(SourceFormat::kMarkdown, c.source), c.html);
  }
}

TEST_F(BodyPipelineTest, HTMLKeepsTheOwnersMarkup) {
  // A tag in capitals is recognised, yet the step only inserts text, so its spelling and quotes
  // survive. An existing anchor is known by its class alone; its href is not compared. "!!!"
  // leaves an empty slug and falls back to "section". Of the three markers, the one inside a
  // sentence stays, the next is removed for want of headings, and the last stays because only one
  // is handled. The script's text gets past the quick searches for h2 and pre, but it yields no
  // such tags as tokens.
  const Case cases[] = {
      {"nothing to add", "<p>Текст <b>как есть</b><br/>\n<img src=x></p>",
       "<p>Текст <b>как есть</b><br/>\n<img src=x></p>"},
      {"a heading's own id and attributes kept, an anchor added",
       "<H2 class='x' ID=\"mine\">Своё</H2>",
       "<H2 class='x' ID=\"mine\">Своё<a class=\"heading-anchor\" href=\"#mine\" "
       "aria-hidden=\"true\" tabindex=\"-1\">#</a></H2>"},
      {"an id given once, not twice; the anchor already there kept",
       "<h3 id=\"a\">A<a class=\"heading-anchor\" href=\"#a\">#</a></h3>",
       "<h3 id=\"a\">A<a class=\"heading-anchor\" href=\"#a\">#</a></h3>"},
      {"an id taken elsewhere in the page", "<div id=\"intro\"></div><h2>Intro</h2>",
       "<div id=\"intro\"></div><h2 id=\"intro-2\">Intro<a class=\"heading-anchor\" "
       "href=\"#intro-2\" aria-hidden=\"true\" tabindex=\"-1\">#</a></h2>"},
      {"a heading of no letters", "<h4>!!!</h4>",
       "<h4 id=\"section\">!!!<a class=\"heading-anchor\" href=\"#section\" aria-hidden=\"true\" "
       "tabindex=\"-1\">#</a></h4>"},
      {"a heading never closed", "<h2>Открыт", "<h2>Открыт"},
      {"code with the class on <pre>, references decoded",
       "<pre class=\"language-sql\">\n<code>SELECT &#39;a&#39; &lt;&gt; b;</code></pre>",
       "<pre class=\"language-sql\">\n<code><span class=\"hl-keyword\">SELECT</span> <span "
       "class=\"hl-string\">&#39;a&#39;</span> <span class=\"hl-symbol\">&lt;&gt;</span> b<span "
       "class=\"hl-symbol\">;</span></code></pre>"},
      {"code with markup of its own stays",
       "<pre><code class=\"language-cpp\"><b>int</b> x;</code></pre>",
       "<pre><code class=\"language-cpp\"><b>int</b> x;</code></pre>"},
      {"code with an unknown reference stays",
       "<pre><code class=\"language-cpp\">a &frac12; b</code></pre>",
       "<pre><code class=\"language-cpp\">a &frac12; b</code></pre>"},
      {"a marker line in text", "<h2>Раз</h2>\n[[toc]]\n<p>…</p>",
       "<h2 id=\"raz\">Раз<a class=\"heading-anchor\" href=\"#raz\" aria-hidden=\"true\" "
       "tabindex=\"-1\">#</a></h2>\n<nav class=\"toc\" aria-label=\"Содержание\">\n<p "
       "class=\"toc-title\">Содержание</p>\n<ol>\n<li><a href=\"#raz\">Раз</a></li>\n</ol>\n"
       "</nav>\n<p>…</p>"},
      {"only the first marker; one inside a sentence stays",
       "<p>see [[toc]] here</p>\n<p>[[toc]]</p><p>[[toc]]</p>",
       "<p>see [[toc]] here</p>\n<p>[[toc]]</p>"},
      {"a script's text is not markup",
       "<script>var s = '<h2>x</h2><pre><code class=\"language-js\">a</code></pre>';</script>",
       "<script>var s = '<h2>x</h2><pre><code class=\"language-js\">a</code></pre>';</script>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(SourceFormat::kHTML, c.source), c.html);
  }
}

// An h3 before any h2, and the text of headings with markup and an anchor of their own.
TEST_F(BodyPipelineTest, TableOfContentsEntries) {
  // The h3 comes before any h2, so its entry stands at the top level instead of in a nested list;
  // the h4 has no entry. The second title shows how the text is made: the reference is decoded,
  // tags are dropped, two blanks and a line break become single blanks, and the table escapes the
  // angle brackets anew.
  const std::string html = Render(SourceFormat::kHTML,
                                  "<p>[[toc]]</p><h3>Пролог</h3><h2><code>&lt;T&gt;</code>  "
                                  "и\n<em>всё</em></h2><h4>Глубже</h4>");
  // Without a closing nav, find returns npos, substr gives the whole text and the comparison
  // fails.
  const std::string table = html.substr(0, html.find("</nav>"));
  EXPECT_EQ(table,
            "<nav class=\"toc\" aria-label=\"Содержание\">\n<p class=\"toc-title\">Содержание</p>\n"
            "<ol>\n<li><a href=\"#prolog\">Пролог</a></li>\n<li><a href=\"#t-i-vse\">&lt;T&gt; и "
            "всё</a></li>\n</ol>\n");
}

// The copy a feed reader gets: the anchors the finishing made leave with their content, the
// ids and every other byte stay, links of the owner's own included.
TEST_F(BodyPipelineTest, WithoutHeadingAnchors) {
  // The first source is rendered by the pipeline, so the case fails if AnchorHeadings writes a
  // link that RemoveAnchors does not recognise. In the third the depth runs 1, 2, 1, 0 over the
  // nested link, and the whole outer link goes. In the fifth the heading's content ends at depth
  // 1, so the link stays. The last passes the quick search for the class name, but the name is in
  // a text token, so there is nothing to cut.
  const Case cases[] = {
      {"the pipeline's own anchors",
       Render(SourceFormat::kMarkdown, "## Шаги\n\nТекст\n\n### C++ и C#\n"),
       "<h2 id=\"shagi\">Шаги</h2>\n<p>Текст</p>\n<h3 id=\"cpp-i-csharp\">C++ и C#</h3>\n"},
      {"a link of the heading's own kept",
       "<h2 id=\"x\"><a href=\"/y\">Y</a> z<a class=\"heading-anchor\" href=\"#x\">#</a></h2>",
       "<h2 id=\"x\"><a href=\"/y\">Y</a> z</h2>"},
      {"an anchor with markup inside, among other classes",
       "<H3 id=a>A<A CLASS='big heading-anchor' href=#a><span>¶</span><a>b</a></A>!</H3>",
       "<H3 id=a>A!</H3>"},
      {"outside a heading: the owner's link",
       "<p><a class=\"heading-anchor\" href=\"#p\">#</a></p>",
       "<p><a class=\"heading-anchor\" href=\"#p\">#</a></p>"},
      {"not closed before the heading ends",
       "<h2 id=\"a\">A<a class=\"heading-anchor\" href=\"#a\">#</h2><p>b</a></p>",
       "<h2 id=\"a\">A<a class=\"heading-anchor\" href=\"#a\">#</h2><p>b</a></p>"},
      {"the class named in code", "<pre><code>&lt;a class=\"heading-anchor\"&gt;</code></pre>",
       "<pre><code>&lt;a class=\"heading-anchor\"&gt;</code></pre>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WithoutHeadingAnchors(c.source), c.html);
  }
}

}  // namespace
}  // namespace blog::services::body
