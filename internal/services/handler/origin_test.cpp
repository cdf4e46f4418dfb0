/*
 * Checks AbsoluteInBody against a table of body URLs for one article page, from URLs that stay as
 * written to relative paths with dot segments.
 */
#include "internal/services/handler/origin.h"

#include <gtest/gtest.h>

namespace blog::services::handler {
namespace {

TEST(AbsoluteInBody, ResolvedAgainstTheArticlesAddress) {
  const Origin origin{.url = "https://blog.example", .host = ""};
  // The folder of this page is /article/, so "other-article" lands beside first-steps and a single
  // ".." reaches the root.
  const std::string page = "https://blog.example/article/first-steps";
  struct Case {
    std::string_view url, want;
  };
  // An upper-case scheme and a character reference are expected back unchanged, since the function
  // neither normalises nor decodes; surplus ".." segments are expected to stop at the root.
  const Case cases[] = {
      {"", ""},
      {"https://other.example/a.png", "https://other.example/a.png"},
      {"mailto:me@blog.example", "mailto:me@blog.example"},
      {"HTTP://X.example/", "HTTP://X.example/"},
      {"//cdn.example/a.png", "https://cdn.example/a.png"},
      {"/media/abc.png", "https://blog.example/media/abc.png"},
      {"/", "https://blog.example/"},
      {"#part-2", "https://blog.example/article/first-steps#part-2"},
      {"?x=1", "https://blog.example/article/first-steps?x=1"},
      {"other-article", "https://blog.example/article/other-article"},
      {"./img/a.png", "https://blog.example/article/img/a.png"},
      {"../img/a.png?v=2#top", "https://blog.example/img/a.png?v=2#top"},
      {"../../../../etc", "https://blog.example/etc"},
      {"/a/b/../c/./d/", "https://blog.example/a/c/d/"},
      {"/a/..", "https://blog.example/"},
      // No scheme before its first "/": a path, even with a colon later on.
      {"a/b:c", "https://blog.example/article/a/b:c"},
      {"q=1&amp;r=2", "https://blog.example/article/q=1&amp;r=2"},
  };
  for (const Case& c : cases) {
    // Names the URL in a failure message, as the cases share one assertion.
    SCOPED_TRACE(c.url);
    EXPECT_EQ(AbsoluteInBody(origin, page, c.url), c.want);
  }
}

}  // namespace
}  // namespace blog::services::handler
