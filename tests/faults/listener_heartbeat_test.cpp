// A cache listener whose backend stops (SIGSTOP of that one backend of the test's own
// cluster) keeps its TCP connection up and answers nothing: the listener's heartbeat finds
// it, the listener is counted as lost and connects again, and the page that another
// instance changed meanwhile is not kept.

#include <regex>

#include "tests/faults/fault_site.h"
#include "tests/support/form_encoding.h"

namespace blog::tests::faults {
namespace {

// The instance id that a scrape of the server at `port` shows.
std::string InstanceID(int port) {
  platform::http::testing::Request request{.method = "GET", .target = "/metrics"};
  request.headers = {{"Authorization", std::string(kAuthorization)},
                     {"Accept", "text/plain;version=0.0.4"}};
  auto conn = platform::http::testing::Connection::Open(port);
  if (!conn) return "";
  auto r = conn->Do(request);
  std::smatch m;
  static const std::regex kID("quorvale_instance_info\\{instance_id=\"([0-9a-f]+)\"\\}");
  return r && std::regex_search(r->body, m, kID) ? m[1].str() : "";
}

// A form-encoded administration POST to the server at `port`; its status (0: no answer).
int PostTo(int port, const std::string& target, const Fields& fields) {
  platform::http::testing::Request request{.method = "POST", .target = target};
  request.headers = {{"Authorization", std::string(kAuthorization)},
                     {"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = EncodeForm(fields);
  auto r = platform::http::testing::Do(port, request);
  return r ? r->status : 0;
}

bool Shows(int port, const std::string& title) {
  return Contains(FaultSite::GetFrom(port, "/article/a").body, title);
}

TEST(ListenerHeartbeat, AListenerWhoseBackendStoppedIsFoundAndItsPagesGo) {
  const std::map<std::string, std::string> settings = {{"CACHE_UNSYNCED_MAX_AGE", "1"}};
  auto started = FaultSite::Start(settings);
  ASSERT_TRUE(started) << started.error().Text();
  FaultSite& site = **started;
  auto other = site.StartAnother(settings);
  ASSERT_TRUE(other) << other.error().Text();
  const int a = site.Port(), b = (*other)->Port();
  const std::string id = std::to_string(site.InsertArticle("a", "Первое название"));
  // A has heard B once, so it knows it is not alone.
  ASSERT_EQ(FaultSite::GetFrom(a, "/article/a").status, 200);
  ASSERT_EQ(PostTo(b, "/admin/tag/add", {{"tag", "Т"}, {"url", "t"}}), 302);
  ASSERT_TRUE(Eventually([&] { return site.Metric("quorvale_cache_changes_heard_total") >= 1.0; }));

  // A's page is cached; then its listener's backend stops.
  ASSERT_TRUE(Shows(a, "Первое название"));
  const std::string pid =
      site.Scalar("SELECT pid FROM pg_stat_activity WHERE application_name = 'quorvale listener " +
                  InstanceID(a) + "'");
  ASSERT_FALSE(pid.empty());
  ASSERT_TRUE(site.Cluster().Pause(std::stoi(pid)));

  // B changes the article; A cannot hear it, but must not keep the old page for long.
  ASSERT_EQ(PostTo(b, "/admin/article/edit/" + id, ArticleForm("a", "Второе название")), 302);
  ASSERT_TRUE(Shows(b, "Второе название"));
  EXPECT_TRUE(Eventually([&] { return Shows(a, "Второе название"); }))
      << "A still shows the old page: " << site.App().Stderr();
  EXPECT_TRUE(Contains(site.App().Stderr(),
                       "page cache: not listening for other instances' changes (no answer to a "
                       "heartbeat within 3000 ms)"))
      << site.App().Stderr();
}

}  // namespace
}  // namespace blog::tests::faults
