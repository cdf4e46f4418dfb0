#include "platform/middleware/basic_auth.h"

#include <gtest/gtest.h>

#include "platform/middleware/base64.h"

namespace platform::middleware {
namespace {

std::string Basic(std::string_view credentials) {
  return "Basic " + EncodeStdBase64(credentials);
}

TEST(BasicAuth, HeaderCases) {
  const BasicAuthConfig cfg{.user = "admin", .password = "s3cr:et"};
  struct Case {
    std::string header;
    bool granted;
  };
  const Case cases[] = {
      {Basic("admin:s3cr:et"), true},  // split at the first ":" only
      {"bAsIc " + EncodeStdBase64("admin:s3cr:et"), true},
      {"basic_" + EncodeStdBase64("admin:s3cr:et"), true},  // the sixth character is not looked at
      {Basic("admin:s3cr:eT"), false},
      {Basic("Admin:s3cr:et"), false},
      {Basic("admin:s3cr:et "), false},
      {Basic("admin:"), false},
      {Basic("admin"), false},  // no ":"
      {Basic(":s3cr:et"), false},
      {"", false},
      {"Basic", false},
      {"Basic ", false},
      {"Basic YWRtaW46czNjcjpldA", false},  // missing padding
      {"Basic !!!!", false},                // not Base64
      {"Bearer " + EncodeStdBase64("admin:s3cr:et"), false},
      {"Basi " + EncodeStdBase64("admin:s3cr:et"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BasicAuthGranted(cfg, c.header), c.granted) << c.header;
  }
}

TEST(BasicAuth, EmptyConfiguredCredentialsAdmitNobody) {
  const BasicAuthConfig configs[] = {{.user = "", .password = ""},
                                     {.user = "admin", .password = ""},
                                     {.user = "", .password = "pw"}};
  for (const auto& cfg : configs) {
    for (const std::string& header : {Basic(":"), Basic("admin:"), Basic(":pw"), Basic("admin:pw"),
                                      std::string("Basic Og==")}) {
      EXPECT_FALSE(BasicAuthGranted(cfg, header))
          << cfg.user << "/" << cfg.password << " " << header;
    }
  }
}

}  // namespace
}  // namespace platform::middleware
