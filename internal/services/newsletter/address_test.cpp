#include "internal/services/newsletter/address.h"

#include <gtest/gtest.h>

namespace blog::services::newsletter {
namespace {

TEST(NormalizedAddress, TakesAddressesAsServersDo) {
  struct Case {
    std::string typed, want;
  };
  const std::vector<Case> cases = {
      {"reader@example.org", "reader@example.org"},
      {"  Ivan.Petrov@Mail.RU \t", "Ivan.Petrov@mail.ru"},  // the domain's case is no one's
      {"a+news@sub.example.co.uk", "a+news@sub.example.co.uk"},
      {"o'brien!#$%&*/=?^_`{|}~-@x-y.example", "o'brien!#$%&*/=?^_`{|}~-@x-y.example"},
      {"x@xn--80ak6aa92e.com", "x@xn--80ak6aa92e.com"},
      {std::string(64, 'a') + "@" + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(57, 'd'),
       std::string(64, 'a') + "@" + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(57, 'd')},  // 254 characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto got = NormalizedAddress(c.typed);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
}

TEST(NormalizedAddress, RefusesWhatIsNoAddress) {
  const std::vector<std::string> refused = {
      "",
      "reader",
      "reader@",
      "@example.org",
      "reader@localhost",  // one label
      "reader@@example.org",
      ".reader@example.org",
      "reader.@example.org",
      "re..ader@example.org",
      "re ader@example.org",
      "reader@exa mple.org",
      "reader@-example.org",
      "reader@example-.org",
      "reader@example..org",
      "\"quoted\"@example.org",
      "reader@[192.0.2.1]",
      "читатель@пример.рф",
      "reader@example.org\r\nBcc: all@example.org",
      "reader@example.org>",
      "<reader@example.org",
      std::string(65, 'a') + "@example.org",
      "a@" + std::string(64, 'b') + ".org",
      std::string(64, 'a') + "@" + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
          std::string(62, 'd'),  // 255 characters
  };
  for (const auto& typed : refused) {
    SCOPED_TRACE(typed);
    EXPECT_FALSE(NormalizedAddress(typed));
  }
}

TEST(ClientAddress, ForwardedForCountsOnlyBehindTrustedProxies) {
  const std::vector<std::string> trusted = {"127.0.0.1", "::1", "10.0.0.2"};
  struct Case {
    std::string_view peer, forwarded, want;
  };
  const std::vector<Case> cases = {
      {"192.0.2.7", "", "192.0.2.7"},
      // A client that reaches us directly cannot pick what it is counted as.
      {"192.0.2.7", "198.51.100.1", "192.0.2.7"},
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1", "198.51.100.1", "198.51.100.1"},
      // The client's own entries come first; the last one our proxy added counts.
      {"127.0.0.1", "203.0.113.9, 198.51.100.1", "198.51.100.1"},
      // Through two trusted proxies: the one before them.
      {"127.0.0.1", "203.0.113.9, 198.51.100.1, 10.0.0.2", "198.51.100.1"},
      {"::1", "2001:db8::5", "2001:db8::5"},
      // Garbage ends the walk: what came before it is the client's own making.
      {"127.0.0.1", "198.51.100.1, unknown", "127.0.0.1"},
      {"127.0.0.1", "10.0.0.2", "10.0.0.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.peer) + " / " + std::string(c.forwarded));
    EXPECT_EQ(ClientAddress(c.peer, c.forwarded, trusted), c.want);
  }
}

}  // namespace
}  // namespace blog::services::newsletter
