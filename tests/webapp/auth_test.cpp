// The Basic authentication guard in front of /metrics and /admin: header parsing, the
// credentials, the 401 answer, and a configuration with an empty password.

#include <string>

#include "platform/middleware/basic_auth_cases.h"
#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

using Case = platform::middleware::testing::BasicAuthCase;

void ExpectGuard(Site& site, const std::vector<Case>& cases) {
  for (const std::string target : {"/admin/tag", "/metrics"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(target + ": " + c.name);
      Headers headers;
      if (c.authorization) headers.emplace_back("Authorization", *c.authorization);
      const Response r = site.Get(target, headers);
      if (c.granted) {
        EXPECT_EQ(r.status, 200) << r.body;
      } else {
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.Header("WWW-Authenticate"), "basic realm=Restricted");
        EXPECT_EQ(r.body, "Unauthorized");
      }
    }
  }
}

class WebBasicAuth : public SharedSiteTest<WebBasicAuth> {
 public:
  static SiteOptions Options() { return {}; }
};

TEST_F(WebBasicAuth, Credentials) {
  ExpectGuard(site(), platform::middleware::testing::BasicAuthCases("owner", "s3cret"));
}

// Right credentials open the guard only; the route still has to exist.
TEST_F(WebBasicAuth, RightCredentialsOnAPathNoRowServes) {
  const Response r = site().Owner("GET", "/admin/other");
  EXPECT_EQ(r.status, 404);
  EXPECT_TRUE(IsNotFoundPage(r)) << r.body;
}

// With no password configured nobody is admitted, not even with an empty one.
class WebBasicAuthWithoutPassword : public SharedSiteTest<WebBasicAuthWithoutPassword> {
 public:
  static SiteOptions Options() { return {.settings = {{"BASIC_AUTH_PASSWORD", ""}}}; }
};

TEST_F(WebBasicAuthWithoutPassword, AdmitsNobody) {
  ExpectGuard(site(), {
                          {"empty pair", "Basic " + Base64(":"), false},
                          {"user and empty password", "Basic " + Base64("owner:"), false},
                          {"old password", "Basic " + Base64("owner:s3cret"), false},
                          {"no header", std::nullopt, false},
                      });
}

class WebBasicAuthWithoutUser : public SharedSiteTest<WebBasicAuthWithoutUser> {
 public:
  static SiteOptions Options() { return {.settings = {{"BASIC_AUTH_USER", ""}}}; }
};

TEST_F(WebBasicAuthWithoutUser, AdmitsNobody) {
  ExpectGuard(site(), {
                          {"empty user", "Basic " + Base64(":s3cret"), false},
                          {"old user", "Basic " + Base64("owner:s3cret"), false},
                      });
}

// The pair is split at its first colon, so a password may hold colons; names are bytes,
// compared exactly.
class WebBasicAuthOddCredentials : public SharedSiteTest<WebBasicAuthOddCredentials> {
 public:
  static SiteOptions Options() {
    return {.settings = {{"BASIC_AUTH_USER", "владелец"}, {"BASIC_AUTH_PASSWORD", "pa:ss wörd"}}};
  }
};

TEST_F(WebBasicAuthOddCredentials, SplitAtTheFirstColon) {
  ExpectGuard(site(), {
                          {"right", "Basic " + Base64("владелец:pa:ss wörd"), true},
                          {"split elsewhere", "Basic " + Base64("владелец:pa"), false},
                          {"user in capitals", "Basic " + Base64("ВЛАДЕЛЕЦ:pa:ss wörd"), false},
                      });
}

}  // namespace
}  // namespace blog::tests::webapp
