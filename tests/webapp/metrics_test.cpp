// The metrics page behind the guard: the JSON figures, the HTML page that draws them with a
// script of our own, and the methods it refuses.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

namespace json = boost::json;

class WebMetrics : public SharedSiteTest<WebMetrics> {
 public:
  static SiteOptions Options() { return {}; }
};

double Number(const json::object& object, std::string_view key) {
  const json::value* v = object.if_contains(key);
  if (v == nullptr || !v->is_number()) {
    ADD_FAILURE() << "no number under " << key << " in " << json::serialize(object);
    return -1;
  }
  return v->to_number<double>();
}

TEST_F(WebMetrics, JSONFigures) {
  const Response r = site().Owner("GET", "/metrics", {{"Accept", "application/json"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(Contains(r.Header("Content-Type"), "application/json")) << r.Header("Content-Type");
  boost::system::error_code ec;
  const json::value doc = json::parse(r.body, ec);
  ASSERT_FALSE(ec) << r.body;
  ASSERT_TRUE(doc.is_object()) << r.body;
  ASSERT_TRUE(doc.as_object().contains("pid") && doc.at("pid").is_object()) << r.body;
  ASSERT_TRUE(doc.as_object().contains("os") && doc.at("os").is_object()) << r.body;
  EXPECT_EQ(Keys(doc.as_object()), (std::vector<std::string>{"os", "pid"}));
  const json::object& pid = doc.at("pid").as_object();
  const json::object& os = doc.at("os").as_object();
  EXPECT_EQ(Keys(pid), (std::vector<std::string>{"conns", "cpu", "ram"}));
  EXPECT_EQ(Keys(os), (std::vector<std::string>{"conns", "cpu", "load_avg", "ram", "total_ram"}));

  // A live process of a few megabytes on a host with more memory than that.
  const double ram = Number(pid, "ram");
  EXPECT_GT(ram, 1 << 20);
  EXPECT_LT(ram, Number(os, "total_ram"));
  EXPECT_GT(Number(os, "ram"), 0);
  EXPECT_LE(Number(os, "ram"), Number(os, "total_ram"));
  EXPECT_GE(Number(pid, "cpu"), 0);
  EXPECT_LE(Number(pid, "cpu"), 100);  // percent divided by 10, on any number of cores
  EXPECT_GE(Number(os, "cpu"), 0);
  EXPECT_LE(Number(os, "cpu"), 100);
  EXPECT_GE(Number(os, "load_avg"), 0);
  // At least the listening socket belongs to the process; the host has at least as many.
  EXPECT_GE(Number(pid, "conns"), 1);
  EXPECT_GE(Number(os, "conns"), Number(pid, "conns"));
}

TEST_F(WebMetrics, HTMLPageUsesNothingFromElsewhere) {
  // Only exactly "application/json" asks for the figures.
  for (const std::string accept : {"", "text/html", "application/json, text/html"}) {
    SCOPED_TRACE("Accept: " + accept);
    Headers headers;
    if (!accept.empty()) headers.emplace_back("Accept", accept);
    const Response r = site().Owner("GET", "/metrics", headers);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(Contains(r.Header("Content-Type"), "text/html")) << r.Header("Content-Type");
    // A Russian page that leads back to the administration.
    EXPECT_TRUE(Contains(r.body, "<html lang=\"ru\">")) << r.body;
    // Named after the host the request names (the site has no PUBLIC_URL).
    EXPECT_TRUE(Contains(r.body, "<title>Метрики сервера · 127.0.0.1</title>")) << r.body;
    EXPECT_TRUE(Contains(r.body, "<a class=\"back\" href=\"/admin\">")) << r.body;
    for (const std::string_view elsewhere : {"http:", "https:", "\"//"}) {
      EXPECT_FALSE(Contains(r.body, elsewhere)) << "the page loads from elsewhere: " << r.body;
    }
    EXPECT_TRUE(Contains(r.body, "/js/metrics.js")) << r.body;
  }
  // The chart script is a static file of the site, served without credentials.
  const Response script = site().Get("/js/metrics.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_FALSE(script.body.empty());
}

TEST_F(WebMetrics, OnlyGETIsServed) {
  const Response head = site().Owner("HEAD", "/metrics");
  EXPECT_EQ(head.status, 405);
  EXPECT_EQ(head.body, "");
  // A method the route does not serve: the 405 page of the error handler.
  const Response post = site().Owner("POST", "/metrics");
  EXPECT_EQ(post.status, 405);
  EXPECT_TRUE(IsInternalErrorPage(post, 405));
}

// The figures are gathered again and again while the server runs: connections opened now
// show up in a later sample. Waits for that (polling, bounded), asserts no timing.
TEST_F(WebMetrics, FiguresAreGatheredAgain) {
  const auto conns = [&]() -> double {
    const Response r = site().Owner("GET", "/metrics", {{"Accept", "application/json"}});
    boost::system::error_code ec;
    const json::value doc = json::parse(r.body, ec);
    if (ec || !doc.is_object() || !doc.as_object().contains("pid")) return -1;
    return Number(doc.at("pid").as_object(), "conns");
  };
  const double before = conns();
  ASSERT_GE(before, 0);
  std::vector<platform::http::testing::Connection> open;
  for (int i = 0; i < 20; ++i) {
    auto c = platform::http::testing::Connection::Open(site().Port());
    ASSERT_TRUE(c) << c.error().Text();
    ASSERT_TRUE(c->Do({.target = "/robots.txt"}));  // accepted and served: surely counted
    open.push_back(std::move(*c));
  }
  double now = before;
  for (int i = 0; i < 100 && now < before + 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    now = conns();
  }
  EXPECT_GE(now, before + 20) << "the figures were not gathered again within 10 s";
}

}  // namespace
}  // namespace blog::tests::webapp
