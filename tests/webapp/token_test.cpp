// The token check in front of the routes: which requests it looks at, and what a missing,
// malformed, foreign or expired token gets (the 403 error, shown with the second column of
// the error page). No row serves "/api/", so a request that passes ends with the 404 page.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <string>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

std::string Base64URL(std::string_view bytes) {
  std::string text = Base64(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

std::string HS256(std::string_view key, std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &size);
  return std::string(reinterpret_cast<const char*>(mac), size);
}

// A token with the given header and claims, signed with HS256 under `key`.
std::string Token(const std::string& header, const std::string& claims,
                  std::string_view key = kJWTKey) {
  const std::string signed_part = Base64URL(header) + "." + Base64URL(claims);
  return signed_part + "." + Base64URL(HS256(key, signed_part));
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Claims(const std::string& times) {
  return R"({"sub":"owner")" + (times.empty() ? "" : "," + times) + "}";
}

constexpr std::string_view kHS256 = R"({"alg":"HS256","typ":"JWT"})";

class WebTokenCheck : public SharedSiteTest<WebTokenCheck> {
 public:
  static SiteOptions Options() { return {}; }
};

TEST_F(WebTokenCheck, TokensOnApiPaths) {
  const std::int64_t now = Now();
  const std::string hour_ago = std::to_string(now - 3600);
  const std::string in_an_hour = std::to_string(now + 3600);
  const std::string good = Token(std::string(kHS256), Claims("\"exp\":" + in_an_hour));
  struct Case {
    std::string name;
    std::string authorization;  // empty: no header
    int status;
  };
  const Case cases[] = {
      {"no header", "", 403},
      {"scheme only", "Bearer", 403},
      {"scheme and a blank", "Bearer ", 403},
      {"another scheme", "Basic " + good, 403},
      {"not a token", "Bearer not-a-token", 403},
      {"three parts of garbage", "Bearer a.b.c", 403},
      {"valid", "Bearer " + good, 404},
      {"valid, scheme in small letters, blanks around", "bearer   " + good + "  ", 404},
      {"valid without time claims", "Bearer " + Token(std::string(kHS256), Claims("")), 404},
      {"valid with past iat and nbf",
       "Bearer " +
           Token(std::string(kHS256), Claims("\"iat\":" + hour_ago + ",\"nbf\":" + hour_ago)),
       404},
      {"expired", "Bearer " + Token(std::string(kHS256), Claims("\"exp\":" + hour_ago)), 403},
      {"not yet valid", "Bearer " + Token(std::string(kHS256), Claims("\"nbf\":" + in_an_hour)),
       403},
      {"issued in the future",
       "Bearer " + Token(std::string(kHS256), Claims("\"iat\":" + in_an_hour)), 403},
      {"another key",
       "Bearer " + Token(std::string(kHS256), Claims("\"exp\":" + in_an_hour), "other-key"), 403},
      {"another algorithm named",
       "Bearer " + Token(R"({"alg":"HS512","typ":"JWT"})", Claims("\"exp\":" + in_an_hour)), 403},
      {"algorithm none",
       "Bearer " + Base64URL(R"({"alg":"none","typ":"JWT"})") + "." +
           Base64URL(Claims("\"exp\":" + in_an_hour)) + ".",
       403},
      {"signature cut", "Bearer " + good.substr(0, good.size() - 2), 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Headers headers;
    if (!c.authorization.empty()) headers.emplace_back("Authorization", c.authorization);
    const Response r = site().Get("/api/thing", headers);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 403) {
      EXPECT_TRUE(IsInternalErrorPage(r, 403));
    } else {
      EXPECT_TRUE(IsNotFoundPage(r)) << r.body;
    }
  }
}

// The check runs only for GET, POST, PUT and DELETE on paths under "/api/" as the router sees
// them (letter case and trailing slashes ignored, whole segments), except the login path.
TEST_F(WebTokenCheck, WhichRequestsAreChecked) {
  struct Case {
    std::string method, target;
    int status;
  };
  const Case cases[] = {
      {"GET", "/api/thing", 403},
      {"POST", "/api/thing", 403},
      {"PUT", "/api/thing", 403},
      {"DELETE", "/api/thing", 403},
      {"GET", "/api/", 403},
      {"GET", "/api/v1/auth/login", 404},
      {"POST", "/api/v1/auth/login", 404},
      {"GET", "/api/v1/auth/login/", 404},  // the login route as the router matches it
      {"GET", "/API/V1/AUTH/LOGIN", 404},
      {"GET", "/api/v1/auth/login/x", 403},
      {"GET", "/API/thing", 403},
      {"GET", "/Api/thing", 403},
      {"GET", "/api/thing/", 403},
      {"GET", "/api", 403},
      {"GET", "http://127.0.0.1/api/thing", 403},
      {"GET", "/apis/thing", 404},
      {"GET", "//api/thing", 404},  // a first segment that is empty: no route under /api/
      {"PATCH", "/api/thing", 404},
      {"HEAD", "/api/thing", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const Response r = site().Send(c.method, c.target);
    EXPECT_EQ(r.status, c.status);
    if (c.method == "HEAD") {
      EXPECT_EQ(r.body, "");
    } else if (c.status == 403) {
      EXPECT_TRUE(IsInternalErrorPage(r, 403));
    } else {
      EXPECT_TRUE(IsNotFoundPage(r)) << r.body;
    }
  }
}

}  // namespace
}  // namespace blog::tests::webapp
