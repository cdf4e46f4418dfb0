/*
 * Runs the Basic credentials check over a shared case table and over configurations that lack a
 * user or a password. Such configurations must refuse even a header that repeats their own values
 * exactly.
 */
#include "platform/middleware/basic_auth.h"

#include <gtest/gtest.h>

#include "platform/middleware/base64.h"
#include "platform/middleware/basic_auth_cases.h"

namespace platform::middleware {
namespace {

std::string Basic(std::string_view credentials) {
  return "Basic " + EncodeStdBase64(credentials);
}

TEST(BasicAuth, HeaderCases) {
  // A password with a colon in it: the pair is split at the first ":" only.
  const BasicAuthConfig cfg{.user = "admin", .password = "s3cr:et"};
  auto cases = testing::BasicAuthCases(cfg.user, cfg.password);
  // The pair is 13 bytes, so its padded Base64 text has 20 characters ending in "=="; this header
  // carries only the first 18 and must be refused.
  cases.push_back({"missing padding", "Basic YWRtaW46czNjcjpldA", false});  // admin:s3cr:et
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.authorization.value_or("(none)"));
    EXPECT_EQ(BasicAuthGranted(cfg, c.authorization.value_or("")), c.granted);
  }
}

TEST(BasicAuth, EmptyConfiguredCredentialsAdmitNobody) {
  const BasicAuthConfig configs[] = {{.user = "", .password = ""},
                                     {.user = "admin", .password = ""},
                                     {.user = "", .password = "pw"}};
  for (const auto& cfg : configs) {
    // The list includes the exact pair of each configuration, such as ":pw" for the empty user, so
    // a plain equality test alone would let it in.
    for (const std::string& header : {Basic(":"), Basic("admin:"), Basic(":pw"), Basic("admin:pw"),
                                      std::string("Basic Og==")}) {
      EXPECT_FALSE(BasicAuthGranted(cfg, header))
          << cfg.user << "/" << cfg.password << " " << header;
    }
  }
}

}  // namespace
}  // namespace platform::middleware
