/*
 * Runs ParseURL, without a network, over one table of URLs it takes and one of texts it refuses.
 * Accepted URLs are compared part by part, then through HostHeader, which rebuilds its value from
 * the parsed scheme, host and port. Refused texts are compared by the whole error, so a path or
 * password slipping into a message fails the test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/httpclient/httpclient.h"

namespace platform::httpclient {
namespace {

TEST(ParseURL, TakesAbsoluteHTTPAndHTTPSURLs) {
  struct Case {
    std::string_view text, scheme, host, port, target, host_header;
  };
  // In the fourth case "?" ends the host as a slash would, and the target gets "/" put before it.
  // The host loses its brackets; HostHeader restores them because it finds a colon.
  const std::vector<Case> cases = {
      {"https://hooks.example.org/services/T1/B2?x=1", "https", "hooks.example.org", "443",
       "/services/T1/B2?x=1", "hooks.example.org"},
      {"HTTP://Example.ORG:8080", "http", "example.org", "8080", "/", "example.org:8080"},
      {"http://127.0.0.1:9/hook", "http", "127.0.0.1", "9", "/hook", "127.0.0.1:9"},
      {"https://[::1]:8443?only=query", "https", "::1", "8443", "/?only=query", "[::1]:8443"},
      {"http://example.org:80/", "http", "example.org", "80", "/", "example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = ParseURL(c.text);
    ASSERT_TRUE(url) << url.error().Text();
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->target, c.target);
    EXPECT_EQ(url->HostHeader(), c.host_header);
  }
}

TEST(ParseURL, RefusesWhatIsNoPlainAddressAndNeverQuotesThePath) {
  struct Case {
    std::string_view text, error;
  };
  const std::vector<Case> cases = {
      {"ftp://example.org/x", "\"ftp://example.org\" has a scheme other than http and https"},
      {"example.org/hook", "\"example.org\" has no scheme (want http:// or https://)"},
      {"https://user:pw@example.org/x", "\"https://example.org\" has user information"},
      {"https://example.org/secret#frag", "\"https://example.org\" has a fragment"},
      {"https://example.org/se cret",
       "\"https://example.org\" has a blank, a control character "
       "or a character beyond ASCII in its path"},
      {"https://example.org:0/x",
       "\"https://example.org:0\" has a port that is not a number "
       "from 1 to 65535"},
      {"https:///x", "\"https://\" has no host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = ParseURL(c.text);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().Text(), c.error);
  }
}

}  // namespace
}  // namespace platform::httpclient
