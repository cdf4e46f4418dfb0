// Cross-origin handling under the default settings ("*" and the default methods) and under
// a list of origins with a sub-domain pattern (CORS_ALLOW_ORIGING) and own methods.

#include <string>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

// All values of a header, joined by ", " in the order received.
std::string AllValues(const Response& r, std::string_view name) {
  std::string out;
  // A header may arrive as several fields of the same name, so the whole list is walked. One field
  // "Origin, Accept-Encoding" and two separate fields "Origin" and "Accept-Encoding" come out as
  // the same string, which lets the tests below compare Vary exactly.
  for (const auto& [key, value] : r.headers) {
    // The sizes are compared first because std::equal reads as many characters from the name as
    // the key has; a shorter name would be read past its end.
    if (key.size() != name.size() ||
        !std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          // std::tolower is undefined for negative values other than EOF, and char may be signed,
          // hence the casts.
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      continue;
    }
    if (!out.empty()) out += ", ";
    out += value;
  }
  return out;
}

class WebDefaultCORS : public SharedSiteTest<WebDefaultCORS> {
 public:
  static SiteOptions Options() { return {}; }
};

TEST_F(WebDefaultCORS, EveryOriginGetsTheStar) {
  // "null" is the literal text browsers send for an opaque origin, such as a sandboxed frame, so
  // it has to be handled like any other value.
  for (const std::string origin : {"https://reader.example", "http://localhost:3000", "null"}) {
    SCOPED_TRACE(origin);
    const Response r = site().Get("/", {{"Origin", origin}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "*");
    // Pages vary with Accept-Encoding too (they are compressed by it).
    EXPECT_EQ(AllValues(r, "Vary"), "Origin, Accept-Encoding");
  }
  // Without an Origin header the answer is still "*", and Vary still names Origin.
  const Response plain = site().Get("/");
  EXPECT_EQ(plain.Header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(AllValues(plain, "Vary"), "Origin, Accept-Encoding");
}

TEST_F(WebDefaultCORS, PreflightWithDefaultMethods) {
  // The target lies under /admin and the request carries no credentials, as browsers send none
  // with a preflight. Expecting 204 here means the preflight is answered before the owner check
  // can refuse it with 401.
  const Response r = site().Send("OPTIONS", "/admin/tag/add",
                                 {{"Origin", "https://reader.example"},
                                  {"Access-Control-Request-Method", "POST"},
                                  {"Access-Control-Request-Headers", "X-Custom, Content-Type"}});
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(r.Header("Access-Control-Allow-Methods"), "GET,POST,HEAD,PUT,DELETE,PATCH");
  // The requested list comes back exactly as it was sent, space included.
  EXPECT_EQ(r.Header("Access-Control-Allow-Headers"), "X-Custom, Content-Type");
  const std::string vary = AllValues(r, "Vary");
  for (const std::string_view part :
       {"Origin", "Access-Control-Request-Method", "Access-Control-Request-Headers"}) {
    EXPECT_TRUE(Contains(vary, part)) << vary;
  }
  // No requested headers: none allowed.
  const Response bare = site().Send("OPTIONS", "/", {{"Origin", "https://reader.example"}});
  EXPECT_EQ(bare.status, 204);
  EXPECT_FALSE(bare.HasHeader("Access-Control-Allow-Headers"));
}

class WebListedCORS : public SharedSiteTest<WebListedCORS> {
 public:
  static SiteOptions Options() {
    return {
        .settings = {{"CORS_ALLOW_ORIGING", " https://blog.example , https://*.friends.example"},
                     {"CORS_ALLOW_METHODS", "GET, POST"}}};
  }
};

TEST_F(WebListedCORS, OriginsAndPatterns) {
  struct Case {
    std::string origin;
    bool allowed;
  };
  const Case cases[] = {
      {"https://blog.example", true},
      {"https://a.friends.example", true},
      {"https://b.a.friends.example", true},  // "*" stands for one or more labels
      {"https://friends.example", false},     // but not for none
      {"http://a.friends.example", false},    // another scheme
      {"https://a.friends.example.evil", false},
      {"https://afriends.example", false},
      {"https://blog.example.evil", false},
      {"http://blog.example", false},
      {"https://other.example", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    Headers headers;
    // The empty origin stands for a request without the header, not for one with an empty value.
    if (!c.origin.empty()) headers.emplace_back("Origin", c.origin);
    for (const std::string method : {"GET", "OPTIONS"}) {
      SCOPED_TRACE(method);
      const Response r = site().Send(method, "/", headers);
      // A refused origin still gets the ordinary status. The refusal is only the absent allow
      // header, which the browser acts on.
      EXPECT_EQ(r.status, method == "GET" ? 200 : 204);
      if (c.allowed) {
        // With a list, the answer names the asking origin itself, neither "*" nor the pattern that
        // matched.
        EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), c.origin);
      } else {
        EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "");
      }
      // Vary is expected for refused and absent origins too: without it a shared cache could hand
      // an answer made for one origin to another.
      EXPECT_TRUE(Contains(AllValues(r, "Vary"), "Origin"));
    }
  }
}

TEST_F(WebListedCORS, PreflightWithConfiguredMethods) {
  const Response r = site().Send("OPTIONS", "/", {{"Origin", "https://blog.example"}});
  EXPECT_EQ(r.status, 204);
  // The setting is written "GET, POST"; the answer joins the methods without the space.
  EXPECT_EQ(r.Header("Access-Control-Allow-Methods"), "GET,POST");
}

}  // namespace
}  // namespace blog::tests::webapp
