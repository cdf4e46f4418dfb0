/*
 * Tests the guard at three depths: the comparison of Origin with Host, the decision on a whole set
 * of request facts, and the middleware in a running server. The first two are tables that call the
 * functions directly, so most header combinations need no network. The server test then checks
 * what the tables cannot: that a refusal reaches the error handler with its code, and that the
 * guarded route does not run. All of them use the guard without a public origin.
 */
#include "platform/csrf/csrf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/http/ctx.h"
#include "platform/http/test_server.h"

namespace platform::csrf {
namespace {

TEST(CSRF, SameOrigin) {
  struct Case {
    std::string origin, host;
    bool same;
  };
  // The pairs with one port missing check the default from both sides: an https origin stands for
  // 443, so it matches "blog.example:443" but not "blog.example:80". With ftp there is no default,
  // so only the pair that writes 21 on both sides matches. "8o" is equal on both sides and still
  // fails, because a port must be all digits.
  const Case cases[] = {
      {"http://blog.example", "blog.example", true},
      {"https://blog.example", "blog.example", true},
      {"HTTP://Blog.Example", "blog.EXAMPLE", true},
      {"http://blog.example:80", "blog.example", true},
      {"http://blog.example", "blog.example:80", true},
      {"https://blog.example", "blog.example:443", true},
      {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"http://[::1]:8080", "[::1]:8080", true},
      {"http://localhost:8080", "127.0.0.1:8080", false},  // names are not resolved
      {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
      {"http://127.0.0.1", "127.0.0.1:8080", false},
      {"http://blog.example:8080", "blog.example", false},
      {"https://blog.example", "blog.example:80", false},
      {"http://evil.example", "blog.example", false},
      {"http://blog.example.evil.example", "blog.example", false},
      {"http://evil.example/blog.example", "blog.example", false},
      {"http://blog.example@evil.example", "evil.example", false},  // user info is not an origin
      {"null", "blog.example", false},
      {"blog.example", "blog.example", false},        // no scheme
      {"ftp://blog.example", "blog.example", false},  // no default port to match a bare Host
      {"ftp://blog.example:21", "blog.example:21", true},
      {"http://blog.example:8o", "blog.example:8o", false},
      {"http://", "", false},
      {"http://blog.example", "", false},
      {"http://blog.example ", "blog.example", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameOrigin(c.origin, c.host), c.same) << c.origin << " vs " << c.host;
  }
}

TEST(CSRF, Decision) {
  struct Case {
    // Holds views, which is fine here because the table is filled from string literals that live
    // for the whole program.
    RequestFacts request;
    bool refused;
  };
  // The PUT entry carries a matching Origin and is still refused, which pins down that
  // Sec-Fetch-Site is judged first. The last entry is the reverse: a harmless Sec-Fetch-Site does
  // not excuse a foreign Origin.
  const Case cases[] = {
      // Neither header: scripts and command-line clients.
      {{"POST", "", "", "blog.example"}, false},
      {{"DELETE", "", "", ""}, false},
      // Safe methods pass whatever they carry.
      {{"GET", "cross-site", "http://evil.example", "blog.example"}, false},
      {{"HEAD", "cross-site", "http://evil.example", "blog.example"}, false},
      {{"OPTIONS", "cross-site", "http://evil.example", "blog.example"}, false},
      // A method is compared as sent: "get" is not GET.
      {{"get", "cross-site", "", "blog.example"}, true},
      // Sec-Fetch-Site.
      {{"POST", "cross-site", "", "blog.example"}, true},
      {{"POST", "Cross-Site", "", "blog.example"}, true},
      {{"PUT", "cross-site", "http://blog.example", "blog.example"}, true},
      {{"POST", "same-origin", "", "blog.example"}, false},
      {{"POST", "same-site", "", "blog.example"}, false},
      {{"POST", "none", "", "blog.example"}, false},
      // Origin against Host.
      {{"POST", "", "http://blog.example", "blog.example"}, false},
      {{"POST", "same-origin", "http://blog.example", "blog.example"}, false},
      {{"POST", "", "http://evil.example", "blog.example"}, true},
      {{"PATCH", "", "http://blog.example:8081", "blog.example:8080"}, true},
      {{"POST", "", "null", "blog.example"}, true},
      // A browser may say same-site for a sibling sub-domain; the Origin still decides.
      {{"POST", "same-site", "http://a.blog.example", "blog.example"}, true},
  };
  for (const auto& c : cases) {
    // The second argument is left at null, so Origin is compared with Host alone.
    const auto reason = RefusalReason(c.request);
    EXPECT_EQ(reason.has_value(), c.refused)
        << c.request.method << " site=" << c.request.sec_fetch_site
        << " origin=" << c.request.origin << " host=" << c.request.host
        << (reason ? " reason: " + *reason : std::string());
  }
}

TEST(CSRF, ReasonQuotesTheHeaders) {
  // The line break makes the origin malformed as well as foreign, and gives the quoting something
  // to escape.
  const auto reason = RefusalReason({"POST", "", "http://evil.example\n", "blog.example"});
  ASSERT_TRUE(reason);
  // In the raw string \n is a backslash and an n, so the expected reason is a single line.
  EXPECT_EQ(*reason, R"(Origin "http://evil.example\n" does not match Host "blog.example")");
}

// The guard in a real server: a refusal is an error with code 403 for the error handler, and
// the route after the guard never runs.
TEST(CSRF, GuardInFrontOfARoute) {
  using platform::http::testing::Request;
  // The handlers below capture these by reference. Declared before the server, they are destroyed
  // after it; being atomic, they may be written on another thread while the test reads them.
  std::atomic<int> reached{0};
  std::atomic<int> error_code{0};
  platform::http::Config config;
  config.error_handler = [&](platform::http::Ctx& ctx, const platform::error::Error& e) {
    // An error without a code counts as 500, so a guard that failed to set 403 would show up in
    // both checks below.
    error_code = e.Code().value_or(500);
    ctx.SetStatus(e.Code().value_or(500));
    // Sending the text as the body lets the test look for the reason in the response.
    return ctx.Send(e.Text());
  };
  platform::http::testing::TestServer server(config);
  // All registers the route for every method, so the POST and GET requests below pass the same
  // guard and reach the same counter.
  server.app().Group("/admin", Guard()).All("/delete", [&](platform::http::Ctx& ctx) {
    ++reached;
    return ctx.Send("done");
  });
  server.Start();
  // The same string serves as the Host header and as the tail of the matching Origin, so the two
  // agree whatever port the server got.
  const std::string host = "127.0.0.1:" + std::to_string(server.port());

  // Takes the headers by value so that it can add Host and then move the list into the request.
  auto post = [&](std::vector<std::pair<std::string, std::string>> headers) {
    headers.emplace_back("Host", host);
    return server.Do(Request{"POST", "/admin/delete", std::move(headers), ""});
  };

  auto refused = post({{"Origin", "http://evil.example"}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(error_code, 403);
  EXPECT_NE(refused.body.find("cross-site request refused"), std::string::npos) << refused.body;
  EXPECT_EQ(post({{"Sec-Fetch-Site", "cross-site"}}).status, 403);
  // Checked after both refusals, one by Origin and one by Sec-Fetch-Site: neither got past the
  // guard.
  EXPECT_EQ(reached, 0);

  // Three requests that must pass: a POST with neither header, a POST with a matching Origin, and
  // a GET that would be refused if it were a POST.
  EXPECT_EQ(post({}).body, "done");
  EXPECT_EQ(post({{"Origin", "http://" + host}, {"Sec-Fetch-Site", "same-origin"}}).body, "done");
  EXPECT_EQ(server.Get("/admin/delete", {{"Sec-Fetch-Site", "cross-site"}}).body, "done");
  // One for each request that passed; the refused ones added nothing.
  EXPECT_EQ(reached, 3);
}

}  // namespace
}  // namespace platform::csrf
