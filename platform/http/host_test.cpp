/*
 * Runs CheckedHost over a table that pairs an input with the exact text it must return, or with
 * nullopt where it must be refused, so a new case needs only a new row.
 */
#include "platform/http/host.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

TEST(CheckedHost, NamesAndAddressesWithAnOptionalPort) {
  struct Case {
    std::string host;
    // The whole result, port included, so a row also pins the lower-casing and the dropped empty
    // port.
    std::optional<std::string> want;
  };
  // The length limit applies to the whole name and not to a label: 64 letters plus ".com" make 68
  // characters and pass, while 256 letters are one past the limit.
  const Case cases[] = {
      {"localhost", "localhost"},
      {"localhost:8080", "localhost:8080"},
      {"Quorvale.RU", "quorvale.ru"},
      {"blog.quorvale.ru.", "blog.quorvale.ru."},
      {"xn--80ak6aa92e.com", "xn--80ak6aa92e.com"},
      {"127.0.0.1:65535", "127.0.0.1:65535"},
      {"[::1]:8080", "[::1]:8080"},
      {"[2001:DB8::1]", "[2001:db8::1]"},
      // Any reg-name of RFC 3986: a compose service's name, sub-delimiters, escapes.
      {"blog_app:8080", "blog_app:8080"},
      {"Blog_App", "blog_app"},
      {"a~b!$&'()*+,;=c", "a~b!$&'()*+,;=c"},
      {"a%4Fb", "a%4fb"},
      {"a..b", "a..b"},
      {"-a.com", "-a.com"},
      {std::string(64, 'a') + ".com", std::string(64, 'a') + ".com"},
      {"localhost:", "localhost"},  // an empty port is none
      {"", std::nullopt},
      {":8080", std::nullopt},
      {"localhost:0", std::nullopt},
      {"localhost:65536", std::nullopt},
      {"localhost:80:80", std::nullopt},
      {"local host", std::nullopt},
      {"evil.com/path", std::nullopt},
      {"user@evil.com", std::nullopt},
      {"evil.com\r\nX: y", std::nullopt},
      {"1.2.3", std::nullopt},
      {"300.1.1.1", std::nullopt},
      {"[::1", std::nullopt},
      {"[::1]x", std::nullopt},
      {"[not-an-address]", std::nullopt},
      {"привет.рф", std::nullopt},
      {"a\"b", std::nullopt},
      {"a%4", std::nullopt},
      {"a%zz", std::nullopt},
      {"a<b", std::nullopt},
      {std::string(256, 'a'), std::nullopt},
  };
  for (const auto& c : cases) {
    // Puts the input into a failure's message, since the rows share one expectation.
    SCOPED_TRACE(c.host);
    EXPECT_EQ(CheckedHost(c.host), c.want);
  }
}

}  // namespace
}  // namespace platform::http
