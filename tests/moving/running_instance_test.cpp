// A running server on the same database as the import command: its cached pages follow a
// real import at once (announced through PostgreSQL: its pages are kept for an hour
// otherwise), and a dry run leaves them as they were.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/cluster/cluster.h"
#include "tests/moving/command.h"

namespace blog::tests::moving {
namespace {

using namespace std::chrono_literals;
using cluster::Get;

class RunningInstanceTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    auto started = cluster::Cluster::Start(1);
    ASSERT_TRUE(started) << started.error().Text();
    cluster_ = std::move(*started);
    config_ = Dir() / "running.env";
    WriteSettings(cluster_->Db(), config_);
  }

  CommandResult Import(bool dry_run) {
    std::vector<std::string> words = {"import", "wordpress", Fixture("small.wxr").string()};
    if (dry_run) words.emplace_back("--dry-run");
    return RunWith(config_, words);
  }

  bool HomeShows(const std::string& text) const {
    const auto page = Get(cluster_->Port(0), "/");
    return page.status == 200 && page.body.find(text) != std::string::npos;
  }

  double Heard() const {
    return cluster::Metric(cluster_->Port(0), "quorvale_cache_changes_heard_total").value_or(-1);
  }

  std::unique_ptr<cluster::Cluster> cluster_;
  std::filesystem::path config_;
};

TEST_F(RunningInstanceTest, ARealImportReachesItsCachedPagesADryRunDoesNot) {
  ASSERT_FALSE(HomeShows("Привет, мир"));
  ASSERT_FALSE(HomeShows("Привет, мир"));  // the home page is now in its cache
  const double heard = Heard();

  const auto dry = Import(true);
  ASSERT_EQ(dry.status, 0) << dry.err;
  const auto real = Import(false);
  ASSERT_EQ(real.status, 0) << real.err;
  EXPECT_TRUE(cluster::Await([&] { return HomeShows("Привет, мир"); }, 10s))
      << "the running instance still shows its cached home page";
  // A dry run's announcement, had it sent one, would have come first.
  EXPECT_TRUE(cluster::Await([&] { return Heard() >= heard + 1; }, 10s));
  EXPECT_EQ(Heard(), heard + 1) << "one announcement, of the real import alone";
}

}  // namespace
}  // namespace blog::tests::moving
