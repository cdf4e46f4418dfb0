/*
 * Checks the reading of a site's public origin and then its use by the request guard. The first
 * test feeds texts to ParseOrigin and compares either the parsed fields or the whole error text.
 * The second parses one origin, hands it to RefusalReason together with a loopback Host, as a
 * reverse proxy would produce, and varies the Origin header to see which requests are refused.
 */
#include "platform/csrf/origin.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/csrf/csrf.h"

namespace platform::csrf {
namespace {

TEST(Origin, ParsesOnlySchemeHostAndPort) {
  struct Case {
    std::string text;
    Origin want;  // empty scheme: refused, and `why` ends the error
    std::string why;
  };
  const Case cases[] = {
      {"https://quorvale.ru", {"https", "quorvale.ru", "443"}, ""},
      {"HTTP://Quorvale.RU", {"http", "quorvale.ru", "80"}, ""},
      {"https://quorvale.ru:8443", {"https", "quorvale.ru", "8443"}, ""},
      {"http://127.0.0.1:08080", {"http", "127.0.0.1", "8080"}, ""},
      {"https://[2001:DB8::1]:443", {"https", "[2001:db8::1]", "443"}, ""},
      {"https://xn--80aswg.xn--p1ai", {"https", "xn--80aswg.xn--p1ai", "443"}, ""},
      {"https://quorvale.ru/", {}, "has a path"},
      {"https://quorvale.ru/blog", {}, "has a path"},
      {"https://quorvale.ru?x=1", {}, "has a query"},
      {"https://quorvale.ru#top", {}, "has a fragment"},
      {"https://owner@quorvale.ru", {}, "has user information"},
      {"quorvale.ru", {}, "has no scheme (want http:// or https://)"},
      {"ftp://quorvale.ru", {}, "has a scheme other than http and https"},
      {"https://", {}, "has no host"},
      {"https://:443", {}, "has no host"},
      {"https://[]", {}, "has no host"},
      {"https://[::1", {}, "has an unclosed IP literal"},
      {"https://[::g]", {}, "has a malformed IP literal"},
      {"https://[::1]x", {}, "has text after the host"},
      {"https://quorvale.ru:0", {}, "has a port that is not a number from 1 to 65535"},
      {"https://quorvale.ru:65536", {}, "has a port that is not a number from 1 to 65535"},
      {"https://quorvale.ru:", {}, "has a port that is not a number from 1 to 65535"},
      {"https://quorvale.ru:+1", {}, "has a port that is not a number from 1 to 65535"},
      {"https://quorvale.ru ",
       {},
       "has a host with characters other than letters, digits, \"-\" and \".\""},
      {"https://блог.рф",
       {},
       "has a host with characters other than letters, digits, \"-\" and \".\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = ParseOrigin(c.text);
    // An origin that parses has the scheme http or https, so an empty scheme can mark a refused
    // row without clashing with a real result.
    if (c.want.scheme.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Text(), platform::error::Quote(c.text) + " " + c.why);
    } else {
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(Origin, TheGuardTakesThePublicOriginAsTheSitesOwn) {
  const Origin site = *ParseOrigin("https://quorvale.ru");
  // Behind a proxy: the Host is the address the proxy forwards to.
  const std::string host = "127.0.0.1:8080";
  struct Case {
    std::string origin;
    bool refused;
  };
  const Case cases[] = {
      {"https://quorvale.ru", false},     {"https://QUORVALE.ru:443", false},
      {"http://127.0.0.1:8080", false},  // the Host still counts
      {"http://quorvale.ru", true},      // another scheme is another origin
      {"https://quorvale.ru:8443", true}, {"https://quorvale.ru.evil.example", true},
      {"https://evil.example", true},     {"null", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    // The fields go by position: method, Sec-Fetch-Site, Origin, Host. Method and Host stay the
    // same from row to row, so a different outcome comes from the Origin alone.
    const RequestFacts request{"POST", "", c.origin, host};
    EXPECT_EQ(RefusalReason(request, &site).has_value(), c.refused);
  }
  // Sec-Fetch-Site is the browser's own judgement and still refuses.
  EXPECT_TRUE(RefusalReason({"POST", "cross-site", "https://quorvale.ru", host}, &site));
  // Without a public origin the proxied request is refused, as before.
  EXPECT_EQ(RefusalReason({"POST", "", "https://quorvale.ru", host}),
            "Origin \"https://quorvale.ru\" does not match Host \"127.0.0.1:8080\"");
  // With a site given, the reason names both values that were compared. The origin is printed with
  // its port, so ":443" appears although the site was parsed from a text without one.
  EXPECT_EQ(RefusalReason({"POST", "", "https://evil.example", host}, &site),
            "Origin \"https://evil.example\" matches neither Host \"127.0.0.1:8080\" nor the "
            "public origin https://quorvale.ru:443");
}

}  // namespace
}  // namespace platform::csrf
