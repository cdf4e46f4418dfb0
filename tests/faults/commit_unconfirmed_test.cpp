// A COMMIT whose answer never comes: the test's own cluster waits for a synchronous standby
// that does not exist, so every commit is written locally and then waits; the test ends the
// waiting backend, which ends the session without a word to the client. The change is stored,
// and the instance that made it must not keep serving the page from before it.

#include <thread>

#include "tests/faults/fault_site.h"
#include "tests/support/form_encoding.h"

namespace blog::tests::faults {
namespace {

// While it lives, commits on the cluster wait for a standby named "nobody"; reads do not.
class WaitForAStandby {
 public:
  explicit WaitForAStandby(FaultSite& site) : site_(site) { Set("nobody"); }
  ~WaitForAStandby() { Set(""); }

 private:
  void Set(const std::string& names) {
    site_.Exec("ALTER SYSTEM SET synchronous_standby_names = '" + names + "'");
    site_.Exec("SELECT pg_reload_conf()");
    EXPECT_TRUE(
        Eventually([&] { return site_.Scalar("SHOW synchronous_standby_names") == names; }));
  }
  FaultSite& site_;
};

TEST(CommitUnconfirmed, TheInstanceThatMadeTheChangeEmptiesItsCacheAllTheSame) {
  auto started = FaultSite::Start();
  ASSERT_TRUE(started) << started.error().Text();
  FaultSite& site = **started;
  const std::string id = std::to_string(site.InsertArticle("a", "Первое название"));
  ASSERT_TRUE(Contains(site.Get("/article/a").body, "Первое название"));  // now cached

  Response saved;
  {
    WaitForAStandby standby(site);
    std::thread save([&] {
      saved = site.AdminPost("/admin/article/edit/" + id, ArticleForm("a", "Второе название"));
    });
    // The save's COMMIT is written and waits for the standby; its backend is ended.
    std::string pid;
    EXPECT_TRUE(Eventually([&] {
      pid = site.Scalar("SELECT pid FROM pg_stat_activity WHERE wait_event = 'SyncRep'");
      return !pid.empty();
    }));
    if (!pid.empty()) site.Exec("SELECT pg_terminate_backend(" + pid + ")");
    save.join();
  }
  ASSERT_EQ(site.Scalar("SELECT title FROM article WHERE id = " + id), "Второе название");
  // The owner is told that the save may or may not have gone through.
  EXPECT_TRUE(IsInternalErrorPage(saved)) << saved.body;
  EXPECT_TRUE(Contains(saved.body, "База данных не подтвердила сохранение")) << saved.body;
  // And the page shows what is stored.
  EXPECT_TRUE(Contains(site.Get("/article/a").body, "Второе название"));
}

}  // namespace
}  // namespace blog::tests::faults
