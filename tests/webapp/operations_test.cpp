// What operators and their machines see of the real binary: the health checks, the metrics in
// the Prometheus and OpenMetrics formats (route patterns as labels, never raw paths), and the
// access log.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

constexpr std::string_view kScrape = "text/plain;version=0.0.4";

class WebOperations : public SharedSiteTest<WebOperations> {
 public:
  static SiteOptions Options() { return {}; }
};

// The samples of a scrape, "name{labels}" -> value; every sample's family has a TYPE line and
// every line is a comment or a well-formed sample.
std::map<std::string, double> Samples(const std::string& body) {
  static const std::regex sample(R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[^}]*\})? (\S+)$)");
  static const std::regex type(R"(^# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram)$)");
  std::map<std::string, double> samples;
  std::set<std::string> families;
  std::istringstream in(body);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, type)) {
      families.insert(m[1]);
      continue;
    }
    if (line.starts_with("# HELP ") || line == "# EOF") continue;
    if (!std::regex_match(line, m, sample)) {
      ADD_FAILURE() << "not a sample: " << line;
      continue;
    }
    const std::string name = m[1];
    bool typed = false;
    for (const std::string_view suffix : {"", "_total", "_bucket", "_sum", "_count"}) {
      typed = typed || (name.ends_with(suffix) &&
                        families.contains(name.substr(0, name.size() - suffix.size())));
    }
    EXPECT_TRUE(typed) << "no TYPE for " << line;
    samples[m[1].str() + m[2].str()] = std::stod(m[3].str() == "+Inf" ? "inf" : m[3].str());
  }
  return samples;
}

TEST_F(WebOperations, HealthChecksNeedNoCredentialsAndAreNeverCached) {
  for (const char* path : {"/healthz", "/readyz"}) {
    SCOPED_TRACE(path);
    const Response get = site().Get(path);
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, "ok");
    EXPECT_EQ(get.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(get.Header("Cache-Control"), "no-store");
    EXPECT_FALSE(get.HasHeader("ETag"));
    const Response head = site().Send("HEAD", path);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(site().Send("POST", path).status, 405);
  }
  // The liveness check touches no database.
  const std::size_t before = site().StatementCount();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(site().Get("/healthz").status, 200);
  EXPECT_EQ(site().StatementCount(), before);
}

TEST_F(WebOperations, ScrapeCountsRequestsByRoutePatternNeverByPath) {
  site().InsertArticle({.url = "counted-article", .title = "Счёт"});
  EXPECT_EQ(site().Get("/article/counted-article").status, 200);
  EXPECT_EQ(site().Get("/article/counted-article").status, 200);  // from the cache
  EXPECT_EQ(site().Get("/article/no-such-article").status, 404);
  EXPECT_EQ(site().Get("/no/such/path/at/all").status, 404);
  EXPECT_EQ(site().Get("/favicon.ico").status, 200);
  EXPECT_EQ(site().Get("/admin/tag").status, 401);

  EXPECT_EQ(site().Get("/metrics", {{"Accept", std::string(kScrape)}}).status, 401);
  // A request is counted once its answer is out, so the client may be a step ahead of the
  // counts: the scrape is taken again until every request above shows.
  const std::vector<std::string> counted = {
      R"(quorvale_http_requests_total{route="/article/:article",status="2xx"} 2)",
      R"(quorvale_http_requests_total{route="/article/:article",status="4xx"} 1)",
      "quorvale_http_requests_total{route=\"(unmatched)\",status=\"4xx\"} 1",
      R"(quorvale_http_requests_total{route="static",status="2xx"} 1)",
      R"(quorvale_http_requests_total{route="/admin*",status="4xx"} 1)",
      R"(quorvale_http_requests_total{route="/metrics",status="4xx"} 1)"};
  auto all_counted = [&](const std::string& body) {
    return std::all_of(counted.begin(), counted.end(),
                       [&](const std::string& c) { return Contains(body, c + "\n"); });
  };
  Response r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    r = site().Owner("GET", "/metrics", {{"Accept", std::string(kScrape)}});
  } while (r.status == 200 && !all_counted(r.body) && std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(r.Header("Cache-Control"), "no-store");
  for (const std::string_view raw : {"counted-article", "no-such-article", "/no/such", "favicon"}) {
    EXPECT_FALSE(Contains(r.body, raw)) << "a raw path as a label: " << raw;
  }
  const auto s = Samples(r.body);
  auto at = [&](const std::string& key) {
    const auto it = s.find(key);
    EXPECT_NE(it, s.end()) << "no sample " << key << " in\n" << r.body;
    return it == s.end() ? -1 : it->second;
  };
  EXPECT_EQ(at(R"(quorvale_http_requests_total{route="/article/:article",status="2xx"})"), 2);
  EXPECT_EQ(at(R"(quorvale_http_requests_total{route="/article/:article",status="4xx"})"), 1);
  EXPECT_GE(at("quorvale_http_requests_total{route=\"(unmatched)\",status=\"4xx\"}"), 1);
  EXPECT_GE(at(R"(quorvale_http_requests_total{route="static",status="2xx"})"), 1);
  EXPECT_GE(at(R"(quorvale_http_requests_total{route="/admin*",status="4xx"})"), 1);
  EXPECT_EQ(at(R"(quorvale_http_request_duration_seconds_count{route="/article/:article"})"), 3);
  EXPECT_EQ(
      at(R"(quorvale_http_request_duration_seconds_bucket{route="/article/:article",le="+Inf"})"),
      3);
  EXPECT_GT(at(R"(quorvale_http_request_duration_seconds_sum{route="/article/:article"})"), 0);
  EXPECT_GE(at("quorvale_page_cache_hits_total"), 1);
  EXPECT_GE(at("quorvale_page_cache_misses_total"), 2);
  EXPECT_GE(at("quorvale_page_cache_entries"), 1);
  EXPECT_GT(at("quorvale_page_cache_bytes"), 0);
  EXPECT_EQ(at("quorvale_db_pool_max_open"), 4);
  EXPECT_GE(at("quorvale_db_pool_open"), 1);
  EXPECT_GE(at("quorvale_db_pool_idle"), 0);
  EXPECT_GE(at("quorvale_db_pool_wait_seconds_total"), 0);
  EXPECT_EQ(at("quorvale_error_mails_sent_total"), 0);
  EXPECT_EQ(at("quorvale_cache_listener_up"), 1);
  EXPECT_EQ(at("quorvale_cache_listener_reconnects_total"), 0);
  EXPECT_GT(at("process_cpu_seconds_total"), 0);
  EXPECT_GT(at("process_resident_memory_bytes"), 1 << 20);
  EXPECT_GE(at("process_open_fds"), 3);
  EXPECT_GT(at("process_start_time_seconds"), 1e9);
  EXPECT_TRUE(Contains(r.body, "quorvale_instance_info{instance_id=\"")) << r.body;
}

// OpenMetrics for the scrapers that ask for it first; the page and the JSON stay as they
// were for everyone else, and HEAD is refused as before.
TEST_F(WebOperations, FormatsByAccept) {
  const Response open = site().Owner(
      "GET", "/metrics",
      {{"Accept",
        "application/openmetrics-text;version=1.0.0,text/plain;version=0.0.4;q=0.5,*/*;q=0.1"}});
  ASSERT_EQ(open.status, 200);
  EXPECT_EQ(open.Header("Content-Type"),
            "application/openmetrics-text; version=1.0.0; charset=utf-8");
  EXPECT_TRUE(open.body.ends_with("\n# EOF\n"));
  EXPECT_TRUE(Contains(open.body, "# TYPE quorvale_http_requests counter\n")) << open.body;
  Samples(open.body);

  const Response page = site().Owner("GET", "/metrics", {{"Accept", "text/html"}});
  EXPECT_TRUE(Contains(page.Header("Content-Type"), "text/html"));
  const Response json = site().Owner("GET", "/metrics", {{"Accept", "application/json"}});
  EXPECT_TRUE(Contains(json.Header("Content-Type"), "application/json"));
  EXPECT_EQ(site().Owner("HEAD", "/metrics", {{"Accept", std::string(kScrape)}}).status, 405);
}

// No file of the site stands in for a health check, and readiness follows the database.
TEST(WebHealth, ReadinessFollowsTheDatabaseAndNoFileShadowsTheChecks) {
  const auto web =
      std::filesystem::temp_directory_path() / ("health_web_" + std::to_string(::getpid()));
  std::filesystem::remove_all(web);
  std::filesystem::copy(std::filesystem::path(BLOG_SOURCE_DIR) / "web", web,
                        std::filesystem::copy_options::recursive);
  std::ofstream(web / "healthz") << "a file";
  std::ofstream(web / "readyz") << "a file";
  auto started = Site::Start({.web_dir = web});
  std::filesystem::remove_all(web);
  ASSERT_TRUE(started) << started.error().Text();
  Site& site = **started;
  EXPECT_EQ(site.Get("/healthz").body, "ok");
  EXPECT_EQ(site.Get("/readyz").body, "ok");

  ASSERT_TRUE(site.Db().Drop());
  // Answers shared for half a second after a ping: a fresh one comes soon after.
  Response ready = site.Get("/readyz");
  for (int i = 0; i < 100 && ready.status == 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ready = site.Get("/readyz");
  }
  EXPECT_EQ(ready.status, 503);
  EXPECT_EQ(ready.body, "database not answering");
  EXPECT_EQ(site.Get("/healthz").status, 200);  // the process still serves
}

// ACCESS_LOG: one combined-format line per request, with the time in microseconds; the
// health checks are left out; what the last requests wrote is there after the stop.
TEST(WebAccessLog, CombinedLinesForEveryRequestButTheHealthChecks) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("access_log_" + std::to_string(::getpid()) + ".log");
  std::filesystem::remove(path);
  auto started = Site::Start({.settings = {{"ACCESS_LOG", path.string()}}});
  ASSERT_TRUE(started) << started.error().Text();
  Site& site = **started;
  EXPECT_EQ(
      site.Get("/", {{"User-Agent", "probe/1.0 \"quoted\""}, {"Referer", "https://ref.example/"}})
          .status,
      200);
  EXPECT_EQ(site.Get("/healthz").status, 200);
  EXPECT_EQ(site.Get("/readyz").status, 200);
  EXPECT_EQ(site.Send("HEAD", "/tag/none?x=1").status, 404);
  site.App().Signal(SIGTERM);
  const auto status = site.App().WaitExit(std::chrono::seconds(20));
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::filesystem::remove(path);
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  // Each I/O thread keeps its own lines until they are written, so two requests answered on
  // different threads may be logged in either order.
  if (lines[0].find("\"GET / ") == std::string::npos) std::swap(lines[0], lines[1]);
  const std::regex stamp(R"(\[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d [+-]\d{4}\])");
  const std::regex first(
      R"(^127\.0\.0\.1 - - \[[^\]]+\] "GET / HTTP/1\.1" 200 \d+ "https://ref\.example/" )"
      R"("probe/1\.0 \\"quoted\\"" \d+$)");
  EXPECT_TRUE(std::regex_match(lines[0], first)) << lines[0];
  EXPECT_TRUE(std::regex_search(lines[0], stamp)) << lines[0];
  const std::regex second(
      R"(^127\.0\.0\.1 - - \[[^\]]+\] "HEAD /tag/none\?x=1 HTTP/1\.1" 404 - "-" "-" \d+$)");
  EXPECT_TRUE(std::regex_match(lines[1], second)) << lines[1];
}

}  // namespace
}  // namespace blog::tests::webapp
