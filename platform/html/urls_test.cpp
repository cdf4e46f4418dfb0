#include "platform/html/urls.h"

#include <gtest/gtest.h>

namespace platform::html {
namespace {

// Marks every URL it is handed, so that what was and was not taken for a URL shows.
std::string Marked(std::string_view html) {
  return RewriteURLs(html, [](std::string_view url) { return "[" + std::string(url) + "]"; });
}

TEST(RewriteURLsTest, EveryURLAttributeAndNothingElse) {
  struct Case {
    std::string_view html, want;
  };
  const Case cases[] = {
      {"<a href=\"/x\">/y</a>", "<a href=\"[/x]\">/y</a>"},
      {"<IMG SRC='a.png' alt=\"/z\">", "<IMG SRC='[a.png]' alt=\"/z\">"},
      {"<a href=/u title=t>", "<a href=[/u] title=t>"},
      {"<video poster=\"p.jpg\" src=\"v.mp4\"></video>",
       "<video poster=\"[p.jpg]\" src=\"[v.mp4]\"></video>"},
      {"<blockquote cite=\"/c\"><form action=\"/f\"><button formaction=\"/g\">",
       "<blockquote cite=\"[/c]\"><form action=\"[/f]\"><button formaction=\"[/g]\">"},
      {"<img srcset=\"a.png 1x, /b.png 2x,c.png\">",
       "<img srcset=\"[a.png] 1x, [/b.png] 2x,[c.png]\">"},
      {"<img srcset=\"a.png 480w, b.png 800w\" sizes=\"(max-width: 600px) 480px\">",
       "<img srcset=\"[a.png] 480w, [b.png] 800w\" sizes=\"(max-width: 600px) 480px\">"},
      // Empty and bare attributes, end tags, text, comments and raw text are left alone.
      {"<a href=\"\">x</a><input src>", "<a href=\"\">x</a><input src>"},
      {"</a href=\"/n\">", "</a href=\"/n\">"},
      {"<!-- <a href=\"/c\"> --><p>a href=\"/t\"</p>",
       "<!-- <a href=\"/c\"> --><p>a href=\"/t\"</p>"},
      {"<script>x = '<a href=\"/s\">'</script><style>a{background:url(/i.png)}</style>",
       "<script>x = '<a href=\"/s\">'</script><style>a{background:url(/i.png)}</style>"},
      // Values come as written: references undecoded, the rest of the tag kept.
      {"<a href=\"/q?a=1&amp;b=2\" class=\"k\">", "<a href=\"[/q?a=1&amp;b=2]\" class=\"k\">"},
      {"plain text", "plain text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(Marked(c.html), c.want);
  }
}

}  // namespace
}  // namespace platform::html
