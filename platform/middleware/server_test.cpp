// The middleware in a real server on loopback, chained the way an application chains it.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/http/ctx.h"
#include "platform/http/test_server.h"
#include "platform/middleware/base64.h"
#include "platform/middleware/basic_auth.h"
#include "platform/middleware/cors.h"
#include "platform/middleware/jwt.h"
#include "platform/middleware/metrics_page.h"
#include "platform/middleware/recover.h"

namespace platform::middleware {
namespace {

using platform::error::Error;
using platform::error::Status;
using platform::http::Ctx;
using platform::http::testing::Request;
using platform::http::testing::Response;
using platform::http::testing::TestServer;

// The chain verifies with this key and the tests sign with it, so a token signed with "other" must
// fail on its signature.
constexpr std::string_view kKey = "k3y";

Request Req(std::string method, std::string target,
            std::vector<std::pair<std::string, std::string>> headers = {}) {
  Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.headers = std::move(headers);
  return r;
}

// An error handler that shows what reached it: status = the error's code (500 without one),
// body = "error <code>: <text>".
platform::http::Config Recording() {
  return {.error_handler = [](Ctx& c, const Error& e) -> Status {
    const int code = platform::error::CodeOf(e).value_or(500);
    c.SetStatus(code);
    // The "error <code>:" prefix lets a test tell an answer that came through here from one that a
    // middleware wrote itself, such as the bare "Unauthorized" of BasicAuth.
    return c.Send("error " + std::to_string(code) + ": " + e.Text());
  }};
}

// The chain of an application: CORS, recovery, token check on /api/, a guarded area.
class Chain : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters. CORS comes first so that it can answer a preflight before any check, and
    // so that its headers are already set when something later fails. Recover comes before the
    // token check, the guard and the routes, so exceptions from those pass through it.
    auto& app = server_.app();
    app.Use(CORS({.allow_origins = {"https://blog.example", "https://*.example.org"},
                  .allow_methods = "GET,POST"}));
    app.Use(Recover());
    // The filter returns true to let a request pass without a check, hence the negation at its
    // end: for GET /api/who "checked" is true, the filter returns false and the token is examined.
    app.Use(JWT({.signing_key = std::string(kKey), .filter = [](Ctx& c) {
                   const auto m = c.Method();
                   const bool checked =
                       (m == "GET" || m == "POST" || m == "PUT" || m == "DELETE") &&
                       c.Path().starts_with("/api/") && c.Path() != "/api/v1/auth/login";
                   return !checked;
                 }}));
    app.Get("/api/who", [](Ctx& c) {
      const auto* token = c.Local("user");
      if (token == nullptr) return c.Send("no token");
      // The cast throws std::bad_any_cast if the stored value is not a Token. The claims go out as
      // raw JSON text, so a token signed over {"sub":"reader"} must come back with exactly that
      // body.
      return c.Send(std::any_cast<const Token&>(*token).claims);
    });
    app.Get("/throw", [](Ctx&) -> Status { throw std::runtime_error("boom"); });
    app.Get("/throw-error", [](Ctx&) -> Status { throw platform::http::NewError(404, "gone"); });
    app.Get("/throw-int", [](Ctx&) -> Status { throw 42; });
    auto admin = app.Group("/admin", BasicAuth({.user = "owner", .password = "pw"}));
    admin.All("/", [](Ctx& c) { return c.Send("admin area"); });
    server_.Start();
  }
  // gtest builds a new fixture for each test, so tests share no server state.
  TestServer server_{Recording()};
};

TEST_F(Chain, CORSHeadersOnOrdinaryRequests) {
  struct Case {
    std::string origin;
    std::string allow;
  } cases[] = {{"https://blog.example", "https://blog.example"},
               {"https://a.example.org", "https://a.example.org"},
               {"https://evil.example", ""},
               {"", ""}};
  for (const auto& c : cases) {
    auto r = server_.Get("/admin", {{"Origin", c.origin}, {"Authorization", "Basic b3duZXI6cHc="}});
    EXPECT_EQ(r.status, 200) << c.origin;
    EXPECT_EQ(r.body, "admin area");
    // Vary names Origin even when the origin is not allowed, because another origin gets other
    // headers for the same URL and a cache must keep them apart.
    EXPECT_EQ(r.Header("Vary"), "Origin");
    EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), c.allow) << c.origin;
    // Header gives an empty text for a missing header, so only this check tells "absent" from
    // "present but empty".
    EXPECT_EQ(r.HasHeader("Access-Control-Allow-Origin"), !c.allow.empty());
  }
}

TEST_F(Chain, PreflightIsAnsweredBeforeAuthentication) {
  // No credentials are sent although /admin is guarded, so a 204 instead of a 401 proves that CORS
  // answered first.
  auto r = server_.Do(Req("OPTIONS", "/admin",
                          {{"Origin", "https://x.example.org"},
                           {"Access-Control-Request-Method", "POST"},
                           {"Access-Control-Request-Headers", "content-type,x-token"}}));
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.body, "");
  EXPECT_FALSE(r.HasHeader("WWW-Authenticate"));
  EXPECT_EQ(r.Header("Vary"),
            "Origin, Access-Control-Request-Method, Access-Control-Request-Headers");
  EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "https://x.example.org");
  EXPECT_EQ(r.Header("Access-Control-Allow-Methods"), "GET,POST");
  // The chain configures no list of allowed headers, and the requested list is echoed back.
  EXPECT_EQ(r.Header("Access-Control-Allow-Headers"), "content-type,x-token");

  // Without Access-Control-Request-Headers there is no Allow-Headers; a path no route knows
  // is answered just the same.
  r = server_.Do(Req("OPTIONS", "/nowhere"));
  // This request has neither Origin nor Access-Control-Request-Method: the method OPTIONS alone is
  // enough for the 204.
  EXPECT_EQ(r.status, 204);
  EXPECT_FALSE(r.HasHeader("Access-Control-Allow-Headers"));
  EXPECT_FALSE(r.HasHeader("Access-Control-Allow-Origin"));
}

TEST_F(Chain, BasicAuthentication) {
  // The scheme name matches in any letter case but the password does not, so "owner:PW" is
  // refused. "ownerpw" is valid Base64 with no colon to split user from password.
  struct Case {
    std::string authorization;
    int status;
  } cases[] = {{"Basic " + EncodeStdBase64("owner:pw"), 200},
               {"basic " + EncodeStdBase64("owner:pw"), 200},
               {"Basic " + EncodeStdBase64("owner:PW"), 401},
               {"Basic " + EncodeStdBase64("other:pw"), 401},
               {"Basic " + EncodeStdBase64("ownerpw"), 401},
               {"Basic !!notbase64", 401},
               {"Bearer abc", 401},
               {"", 401}};
  for (const auto& c : cases) {
    // Upper case and a trailing slash still reach the group's "/" route, so routing ignores both.
    auto r = server_.Get("/ADMIN/", {{"Authorization", c.authorization}});
    EXPECT_EQ(r.status, c.status) << c.authorization;
    if (c.status == 401) {
      EXPECT_EQ(r.Header("WWW-Authenticate"), "basic realm=Restricted");
      EXPECT_EQ(r.body, "Unauthorized");
    }
  }
  // The guard covers every path under the prefix, routed or not.
  auto r = server_.Get("/administrator");
  // The prefix is matched as text and not by whole segments, so /administrator falls under /admin
  // and is challenged before routing can answer 404.
  EXPECT_EQ(r.status, 401);
  r = server_.Get("/admin/other", {{"Authorization", "Basic " + EncodeStdBase64("owner:pw")}});
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "error 404: Cannot GET /admin/other");
}

TEST_F(Chain, TokenCheckOnApiPaths) {
  const std::string good = SignHS256(R"({"sub":"reader"})", kKey);
  // "exp" counts seconds from the Unix epoch, so 1000 is long past. The key is the right one,
  // which leaves expiry as the only reason to refuse.
  const std::string expired = SignHS256(R"({"exp":1000})", kKey);
  // DELETE /api/anything has no route, yet it gets 403 and not 404, because the token check runs
  // before routing. PATCH is not checked and so does reach the 404. The scheme name matches in any
  // letter case, and extra blanks around the token are dropped.
  struct Case {
    std::string method, target, authorization;
    int status;
    std::string body;
  } cases[] = {
      {"GET", "/api/who", "", 403, "error 403: Missing or malformed JWT"},
      {"GET", "/api/who", "Bearer", 403, "error 403: Missing or malformed JWT"},
      {"GET", "/api/who", "Token " + good, 403, "error 403: Missing or malformed JWT"},
      {"GET", "/api/who", "Bearer " + good, 200, R"({"sub":"reader"})"},
      {"GET", "/api/who", "bearer  " + good + " ", 200, R"({"sub":"reader"})"},
      {"GET", "/api/who", "Bearer " + expired, 403,
       "error 403: token has invalid claims: token is expired"},
      {"GET", "/api/who", "Bearer " + SignHS256("{}", "other"), 403,
       "error 403: token signature is invalid"},
      {"DELETE", "/api/anything", "", 403, "error 403: Missing or malformed JWT"},
      // Not checked: other methods, other letter case, the login path, non-API paths.
      {"PATCH", "/api/anything", "", 404, "error 404: Cannot PATCH /api/anything"},
      {"GET", "/API/who", "", 200, "no token"},
      {"GET", "/api/v1/auth/login", "", 404, "error 404: Cannot GET /api/v1/auth/login"},
      {"GET", "/apix", "", 404, "error 404: Cannot GET /apix"},
  };
  for (const auto& c : cases) {
    Request req = Req(c.method, c.target);
    if (!c.authorization.empty()) req.headers.push_back({"Authorization", c.authorization});
    auto r = server_.Do(req);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << c.authorization;
    EXPECT_EQ(r.body, c.body) << c.method << " " << c.target << " " << c.authorization;
  }
}

TEST_F(Chain, RecoveryTurnsExceptionsIntoErrors) {
  // Each target ends in a different catch clause of Recover. The runtime_error keeps its text but
  // has no code, so the handler falls back to 500; the thrown Error keeps its 404; the int carries
  // no text, which gives "unknown failure".
  struct Case {
    std::string target;
    int status;
    std::string body;
  } cases[] = {{"/throw", 500, "error 500: boom"},
               {"/throw-error", 404, "error 404: gone"},
               {"/throw-int", 500, "error 500: unknown failure"}};
  for (const auto& c : cases) {
    auto r = server_.Get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    EXPECT_EQ(r.Header("Vary"), "Origin");  // headers set before the failure stay
  }
  // The connection and the server live on.
  EXPECT_EQ(server_.Get("/throw").status, 500);
}

TEST(MetricsPageServer, JSONPageAndHead) {
  TestServer server(Recording());
  auto guard = BasicAuth({.user = "owner", .password = "pw"});
  server.app().Get(
      "/metrics", guard,
      MetricsPage(server.app(), {.title = "blog.example metrics", .script_url = "/js/metrics.js"}));
  server.Start();
  const std::pair<std::string, std::string> auth{"Authorization",
                                                 "Basic " + EncodeStdBase64("owner:pw")};

  // Every call makes a new request, so calling it again picks up a later sample.
  const auto figures = [&] {
    auto r = server.Get("/metrics", {auth, {"Accept", "application/json"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    return boost::json::parse(r.body).as_object();
  };
  // Sampled at set-up already, so the figures are there from the first request.
  auto doc = figures();
  EXPECT_GT(doc.at("pid").at("ram").to_number<double>(), 0);
  // This refers into doc, and the loop below assigns a new object to doc, so os must not be read
  // after that point.
  const auto& os = doc.at("os").as_object();
  EXPECT_GT(os.at("total_ram").to_number<double>(), os.at("ram").to_number<double>());
  EXPECT_GT(os.at("ram").to_number<double>(), 0);
  // These may be zero on an idle machine, so only negative values are ruled out.
  for (const char* k : {"cpu", "load_avg", "conns"}) {
    EXPECT_GE(os.at(k).to_number<double>(), 0) << k;
  }
  EXPECT_GE(doc.at("pid").at("cpu").to_number<double>(), 0);
  // The set-up sample came before the server listened; the periodic one (every 3 s on the
  // server's threads) sees the listening socket. A bounded wait, not a timing check.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // With a sample every 3 s, the 10 s limit leaves room for three of them. If none shows the
  // socket, the loop ends and the check after it fails.
  while (doc.at("pid").at("conns").to_number<double>() < 1 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    doc = figures();
  }
  EXPECT_GE(doc.at("pid").at("conns").to_number<double>(), 1);

  Response r;
  // Anything but exactly "application/json" gets the page.
  for (const std::string accept : {"", "text/html", "application/json, text/plain"}) {
    r = server.Get("/metrics", {auth, {"Accept", accept}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8") << accept;
    EXPECT_NE(r.body.find("<title>blog.example metrics</title>"), std::string::npos);
    EXPECT_NE(r.body.find("<script src=\"/js/metrics.js\">"), std::string::npos);
  }

  // Credentials go along so that the guard's 401 cannot hide the 405.
  r = server.Do(Req("HEAD", "/metrics", {auth}));
  EXPECT_EQ(r.status, 405);
  // Authentication comes first.
  EXPECT_EQ(server.Get("/metrics", {{"Accept", "application/json"}}).status, 401);
}

}  // namespace
}  // namespace platform::middleware
