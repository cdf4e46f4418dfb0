// A page whose read loses its connection to a backend ended under it (pg_terminate_backend, as
// an administrator or a failover does) is read again on a new connection: the reader gets the
// page, not the internal-error page. The read is held on a table lock of the test's, so that
// the backend is ended while it runs, then let go.

#include <thread>

#include "tests/support/eventually.h"
#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

// The backend of this database that waits for a lock, other than `besides`; empty if none.
std::string WaitingBackend(Site& site, const std::string& besides = "0") {
  return site.Scalar(
      "SELECT coalesce(min(pid)::text, '') FROM pg_stat_activity WHERE datname = "
      "current_database() AND wait_event_type = 'Lock' AND pid <> " +
      besides);
}

TEST(WebKilledRead, APageWhoseBackendIsEndedMidReadIsReadAgain) {
  auto started = Site::Start({.settings = {{"PAGE_CACHE", "off"}}});
  ASSERT_TRUE(started) << started.error().Text();
  Site& site = **started;
  site.InsertArticle({.url = "a", .title = "Прочитанная"});
  // The main page reads alone; the article page sends its reads together (a pipeline).
  for (const std::string target : {"/", "/article/a"}) {
    SCOPED_TRACE(target);
    auto lock = site.Db().OpenSession();
    ASSERT_TRUE(lock) << lock.error().Text();
    ASSERT_TRUE(lock->Exec("BEGIN; LOCK TABLE article IN ACCESS EXCLUSIVE MODE"));
    Response page;
    std::thread reader([&] { page = site.Get(target); });
    std::string first;
    ASSERT_TRUE(Eventually([&] { return !(first = WaitingBackend(site)).empty(); }));
    site.Exec("SELECT pg_terminate_backend(" + first + ")");
    // The read waits again, on a backend of its own, for the same lock.
    EXPECT_TRUE(Eventually([&] { return !WaitingBackend(site, first).empty(); }));
    ASSERT_TRUE(lock->Exec("COMMIT"));
    reader.join();
    EXPECT_EQ(page.status, 200) << page.body;
    EXPECT_TRUE(Contains(page.body, "Прочитанная")) << page.body;
  }
}

}  // namespace
}  // namespace blog::tests::webapp
