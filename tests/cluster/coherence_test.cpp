// Two instances of the real binary on one database: a write through one reaches every page
// of the other through PostgreSQL alone (the instances' pages are kept for an hour without
// the listener, so nothing else could bring them along), a write that is rolled back tells
// nobody, and an instance whose listener the server ended comes back and is coherent again.

#include <string>
#include <vector>

#include "tests/cluster/cluster.h"

namespace blog::tests::cluster {
namespace {

using namespace std::chrono_literals;

class ClusterCoherence : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Cluster::Start(2);
    ASSERT_TRUE(started) << started.error().Text();
    cluster_ = std::move(*started);
    id_ = cluster_->Scalar(
        "INSERT INTO article (url, publish_time, title, text, is_active) VALUES "
        "('a', '2026-12-01 12:00:00+00', 'Версия 0', '<p>Текст</p>', true) RETURNING id");
    cluster_->Scalar(
        "INSERT INTO article (url, publish_time, title, text, is_active) VALUES "
        "('b', '2026-11-01 12:00:00+00', 'Другая', '<p>Текст</p>', true) RETURNING id");
    tag_ = cluster_->Scalar("INSERT INTO tag (url, tag) VALUES ('t', 'Тег') RETURNING id");
    cluster_->Scalar("INSERT INTO article_tag (article_id, tag_id) VALUES (" + id_ + ", " + tag_ +
                     ") RETURNING article_id");
  }

  // Every page that shows the article's title shows `title` on the instance at `port`.
  static bool Shows(int port, const std::string& title) {
    for (const char* page : {"/", "/article/a", "/tag/t"}) {
      const Response r = Get(port, page);
      if (r.status != 200 || r.body.find(title) == std::string::npos) return false;
    }
    return true;
  }

  Response Edit(int port, const std::string& url, const std::string& title) {
    return AdminPost(port, "/admin/article/edit/" + id_, ArticleForm(url, title, {tag_}));
  }

  std::unique_ptr<Cluster> cluster_;
  std::string id_, tag_;
};

// A picture removed through one instance is no longer served by the other, which held it in
// memory: the removal is announced like a change, naming the file, and the other drops it
// (its pages stay cached).
TEST_F(ClusterCoherence, APictureRemovedThroughOneInstanceIsGoneFromTheOther) {
  const int a = cluster_->Port(0), b = cluster_->Port(1);
  // A 1x1 PNG, stored as an upload stores it.
  const std::string hash = cluster_->Scalar(
      "INSERT INTO media (hash, type, size, bytes) SELECT encode(sha256(p), 'hex'), "
      "'image/png', length(p), p FROM (SELECT decode('89504e470d0a1a0a0000000d4948445200000001"
      "0000000108060000001f15c4890000000d49444154789c6360000000000500010d0a2db40000000049454e"
      "44ae426082', 'hex') AS p) AS png RETURNING hash");
  const std::string address = "/media/" + hash + ".png";
  ASSERT_EQ(Get(b, address).status, 200);  // now in b's memory
  ASSERT_EQ(Get(b, "/").status, 200);
  const auto misses = Metric(b, "quorvale_page_cache_misses_total");

  const Response removed = AdminPost(a, "/admin/media/delete/" + hash, {});
  ASSERT_EQ(removed.status, 302) << removed.body;
  EXPECT_EQ(cluster_->Scalar("SELECT count(*) FROM media"), "0");
  EXPECT_TRUE(Await([&] { return Get(b, address).status == 404; }, 10s))
      << "the other instance still serves the removed picture";
  EXPECT_EQ(Get(b, "/").status, 200);
  EXPECT_EQ(Metric(b, "quorvale_page_cache_misses_total"), misses) << "its pages were emptied";
}

TEST_F(ClusterCoherence, AWriteThroughOneInstanceReachesEveryPageOfTheOther) {
  const int a = cluster_->Port(0), b = cluster_->Port(1);
  ASSERT_TRUE(Shows(a, "Версия 0") && Shows(b, "Версия 0"));
  const double hits = Metric(b, "quorvale_page_cache_hits_total").value_or(-1);
  ASSERT_TRUE(Shows(b, "Версия 0"));  // now from its cache
  EXPECT_EQ(Metric(b, "quorvale_page_cache_hits_total"), hits + 3);
  for (int k = 1; k <= 10; ++k) {
    const std::string title = "Версия " + std::to_string(k);
    ASSERT_EQ(Edit(a, "a", title).status, 302) << title << cluster_->Instance(0).Stderr();
    EXPECT_TRUE(Shows(a, title)) << title;  // the writer emptied its own cache at the commit
    EXPECT_TRUE(Await([&] { return Shows(b, title); }, 10s)) << title << " never reached b";
  }
  EXPECT_EQ(Metric(b, "quorvale_cache_changes_heard_total"), 10);
  EXPECT_EQ(Metric(a, "quorvale_cache_changes_heard_total"), 0);  // its own are not news

  // A write that is rolled back (the URL belongs to the other article) tells nobody: the
  // next announcement b hears is the next committed one.
  const Response refused = Edit(a, "b", "Не сохранится");
  EXPECT_EQ(refused.status, 200);
  ASSERT_EQ(Edit(a, "a", "Версия 11").status, 302);
  EXPECT_TRUE(Await([&] { return Shows(b, "Версия 11"); }, 10s));
  EXPECT_EQ(Metric(b, "quorvale_cache_changes_heard_total"), 11);
}

// Scheduled publishing: when the article's time comes, one instance makes it public and its
// announcement brings it to the other's cached pages.
TEST_F(ClusterCoherence, AScheduledArticleComesOutEverywhereByTheSwitchOfOne) {
  const int a = cluster_->Port(0), b = cluster_->Port(1);
  cluster_->Scalar(
      "INSERT INTO article (url, publish_time, title, text, is_active, scheduled) VALUES "
      "('c', now() + interval '1 day', 'Запланированная', '<p>Текст</p>', true, true) "
      "RETURNING id");
  for (int port : {a, b}) {
    const Response r = Get(port, "/");
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(r.body.find("Запланированная"), std::string::npos) << port;
  }
  cluster_->Scalar(
      "UPDATE article SET publish_time = now() - interval '1 minute' WHERE url = 'c' RETURNING id");
  for (int port : {a, b}) {
    EXPECT_TRUE(Await(
        [&] { return Get(port, "/").body.find("Запланированная") != std::string::npos; }, 10s))
        << port << " never showed it";
  }
  const std::string line = "scheduled publishing: \"Запланированная\" is public now (/article/c)";
  int switched = 0;
  for (std::size_t i = 0; i < cluster_->Size(); ++i) {
    const std::string log = cluster_->Instance(i).Stderr();
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
      ++switched;
    }
  }
  EXPECT_EQ(switched, 1);
}

TEST_F(ClusterCoherence, AListenerEndedByTheServerComesBackAndIsCoherentAgain) {
  const int a = cluster_->Port(0), b = cluster_->Port(1);
  const std::string id = InstanceID(b);
  ASSERT_FALSE(id.empty());
  const std::string pid = cluster_->Scalar(
      "SELECT pid FROM pg_stat_activity WHERE application_name = 'quorvale listener " + id + "'");
  ASSERT_FALSE(pid.empty());
  ASSERT_TRUE(Shows(b, "Версия 0"));
  EXPECT_EQ(cluster_->Scalar("SELECT pg_terminate_backend(" + pid + ")"), "t");
  ASSERT_TRUE(
      Await([&] { return Metric(b, "quorvale_cache_listener_reconnects_total") == 1; }, 10s));
  EXPECT_EQ(Metric(b, "quorvale_cache_listener_up"), 1);
  EXPECT_NE(cluster_->Instance(1).Stderr().find(
                "page cache: listening for other instances' changes again"),
            std::string::npos)
      << cluster_->Instance(1).Stderr();

  ASSERT_TRUE(Shows(b, "Версия 0"));
  ASSERT_EQ(Edit(a, "a", "После потери").status, 302);
  EXPECT_TRUE(Await([&] { return Shows(b, "После потери"); }, 10s));
}

}  // namespace
}  // namespace blog::tests::cluster
