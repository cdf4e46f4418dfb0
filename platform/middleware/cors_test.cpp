/*
 * Tests the choice of the allowed-origin answer and the sub-domain pattern match beneath it,
 * without building a request or the middleware. The table goes through the list lookup, and the
 * last test calls the matcher directly.
 */
#include "platform/middleware/cors.h"

#include <gtest/gtest.h>

namespace platform::middleware {
namespace {

TEST(CORS, AllowedOrigin) {
  struct Case {
    std::vector<std::string> allowed;
    std::string origin;
    std::string answer;
  };
  const Case cases[] = {
      {{"*"}, "https://evil.example", "*"},
      {{"*"}, "", "*"},
      {{"https://a.example", "*"}, "https://a.example", "https://a.example"},  // first match wins
      {{"https://a.example"}, "https://a.example", "https://a.example"},
      {{"https://a.example"}, "https://A.Example", "https://A.Example"},
      {{"https://a.example"}, "http://a.example", ""},
      {{"https://a.example"}, "https://a.example:8443", ""},
      {{"https://a.example"}, "https://b.example", ""},
      {{"https://a.example"}, "", ""},
      {{"https://a.example", "https://b.example"}, "https://b.example", "https://b.example"},
      {{"https://*.example.com"}, "https://blog.example.com", "https://blog.example.com"},
      {{"https://*.example.com"}, "https://a.b.example.com", "https://a.b.example.com"},
      {{"https://*.example.com"}, "https://example.com", ""},      // "*" needs a label
      {{"https://*.example.com"}, "http://blog.example.com", ""},  // scheme differs
      {{"https://*.example.com"}, "https://blog.example.org", ""},
      {{"https://*.example.com"}, "https://blogexample.com", ""},
      {{"https://*.example.com"}, "https://evil.com/.example.com", ""},
      {{"https://*.example.com"}, "https://.example.com", ""},
      {{"https://*.example.com"}, "https://a..example.com", ""},
      {{"https://*.example.com"}, "https://blog.example.com.evil.io", ""},
      {{"https://*.example.com:8443"},
       "https://api.example.com:8443",
       "https://api.example.com:8443"},
      {{"https://*.example.com:8443"}, "https://api.example.com", ""},
      {{"https://*.example.com"}, "null", ""},
      {{"https://*.example.com"}, "https://" + std::string(300, 'a') + ".example.com", ""},
  };
  for (const auto& c : cases) {
    // The answer is a view, either of the text "*" or of the origin passed in, so c.origin has to
    // stay alive during the comparison.
    EXPECT_EQ(AllowedOrigin(c.allowed, c.origin), c.answer)
        << (c.allowed.empty() ? "" : c.allowed[0]) << " vs " << c.origin;
  }
}

TEST(CORS, PatternNeedsSchemeSeparator) {
  EXPECT_FALSE(MatchOriginPattern("*.example.com", "https://a.example.com"));
  EXPECT_FALSE(MatchOriginPattern("https://*.example.com", "a.example.com"));
  // A lone "*" is already the first label compared, so any well-formed host with the same scheme
  // matches.
  EXPECT_TRUE(MatchOriginPattern("https://*", "https://anything"));
}

}  // namespace
}  // namespace platform::middleware
