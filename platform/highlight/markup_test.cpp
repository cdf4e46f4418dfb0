// The program's output made ours: spans renamed, plain spans dropped, text escaped anew, and
// anything that is not exactly the code refused.

#include "platform/highlight/markup.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::highlight {
namespace {

// The generator comment stands before the wrapper, where it is skipped; the same kind of token
// inside a body makes the whole output refused.
const std::string kHead =
    "<!-- Generator: GNU source-highlight 3.1.9\nby Lorenzo Bettini\n-->\n<pre><tt>";
// The newline lies after the closing wrapper, so it is not counted as text of the code.
const std::string kTail = "</tt></pre>\n";

TEST(MarkupTest, FromProgramOutput) {
  struct Case {
    std::string name, body, code;
    // An empty string here is a result ("empty code"), unlike nullopt, which means that the output
    // was refused.
    std::optional<std::string> want;
  };
  // In "class names reduced" the value decodes to Key"word x; the capital, the quote and the blank
  // fall out, which leaves "eywordx" and the prefix. In "nested spans" the inner end tag must
  // close the inner span first, as the flags are a stack.
  const Case cases[] = {
      {"spans and plain text",
       R"(<span class="type">int</span><span class="normal"> x </span><span class="symbol">&lt;</span>)",
       "int x <", R"(<span class="hl-type">int</span> x <span class="hl-symbol">&lt;</span>)"},
      {"escaped anew",
       R"(<span class="string">"a&lt;/script&gt;" &amp; 'b'</span>)"
       "\n",
       "\"a</script>\" & 'b'\n",
       "<span class=\"hl-string\">&#34;a&lt;/script&gt;&#34; &amp; &#39;b&#39;</span>\n"},
      {"nested spans", R"(<span class="comment">a <span class="todo">TODO</span></span>)", "a TODO",
       R"(<span class="hl-comment">a <span class="hl-todo">TODO</span></span>)"},
      {"class names reduced", R"(<span class="Key&quot;word x">k</span>)", "k",
       R"(<span class="hl-eywordx">k</span>)"},
      {"numeric references", "&#1078;&#x3c;", "ж<", "ж&lt;"},
      {"empty code", "", "", ""},
      {"text differs", R"(<span class="type">int</span>)", "long", std::nullopt},
      {"text lost", "", "x", std::nullopt},
      {"another element", R"(<b>int</b>)", "int", std::nullopt},
      {"a comment", "<!-- c -->int", "int", std::nullopt},
      {"unbalanced", R"(<span class="type">int)", "int", std::nullopt},
      {"stray end", R"(int</span>)", "int", std::nullopt},
      {"unknown reference", "&bogus;", "&bogus;", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body alone varies between cases, so a refusal comes from the body or from its text
    // differing from the code.
    EXPECT_EQ(FromProgramOutput(kHead + c.body + kTail, c.code), c.want);
  }
  EXPECT_EQ(FromProgramOutput("int", "int"), std::nullopt);  // no <pre><tt> at all
}

}  // namespace
}  // namespace platform::highlight
