// The page caches' coherence (services/cache_sync) against the real server: instances on one
// database empty their caches on each other's announcements, never on their own, never for
// a transaction that was rolled back; a listener whose backend the server ended comes back
// and empties its cache; one that cannot reach the server empties it every max age.

#include "internal/services/cache_sync/cache_sync.h"
#include "internal/interfaces/cached_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <unistd.h>

#include "internal/interfaces/cached_page.h"
#include "internal/services/cache/cache.h"
#include "tests/db/database_fixture.h"
#include "tests/support/fake_env.h"

namespace {

namespace cache_sync = blog::services::cache_sync;
using blog::interfaces::Cache;
using blog::interfaces::CacheSync;
using blog::testing::DatabaseTest;
using platform::async::Context;
using namespace std::chrono_literals;

std::string Var(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// One instance: its own cache and coherence service on the test database.
struct Instance {
  std::shared_ptr<Cache> cache = blog::services::cache::Init();
  std::shared_ptr<CacheSync> sync;
};

class CacheSyncTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    pool_ = OpenPool();
    env_->DBHost = Var("BLOG_TEST_PG_HOST");
    env_->DBPort = Var("BLOG_TEST_PG_PORT");
    env_->DBUser = Var("BLOG_TEST_PG_USER");
    env_->DBPassword = Var("BLOG_TEST_PG_PASSWORD");
    env_->DBName = tdb_->Name();
  }

  Instance Start(std::shared_ptr<blog::testing::FakeEnv> env = nullptr) {
    Instance i;
    auto sync = cache_sync::Init(env ? env : env_, i.cache, pool_,
                                 {.channel = channel_, .backoff_first = 10ms});
    EXPECT_TRUE(sync) << sync.error().Text();
    if (sync) i.sync = *sync;
    return i;
  }

  // An announcement of `from`, committed or rolled back.
  void Announce(const Instance& from, bool commit = true) {
    auto tx = pool_->Begin(Context::Background());
    ASSERT_TRUE(tx) << tx.error().Text();
    ASSERT_TRUE(from.sync->Announce((*tx)->Context()));
    if (commit) {
      ASSERT_TRUE((*tx)->Commit());
    }
  }

  // Waits (up to 20 s) until `done` holds.
  static bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  std::shared_ptr<platform::pg::DB> pool_;
  std::shared_ptr<blog::testing::FakeEnv> env_ = std::make_shared<blog::testing::FakeEnv>();
  // A channel of this test's own, so that tests running at once on the server do not meet.
  const std::string channel_ = std::string(cache_sync::kChannel) + "_" + std::to_string(::getpid());
};

TEST_F(CacheSyncTest, InstancesHearEachOtherButNeitherThemselvesNorWhatWasRolledBack) {
  Instance a = Start(), b = Start(), c = Start();
  ASSERT_TRUE(a.sync && b.sync && c.sync);
  EXPECT_NE(a.sync->InstanceID(), b.sync->InstanceID());
  EXPECT_TRUE(b.sync->GetStats().listening);

  Announce(a, /*commit=*/false);
  Announce(a);
  ASSERT_TRUE(Eventually([&] { return b.sync->GetStats().heard == 1; }));
  EXPECT_EQ(b.cache->Generation(), 1u);
  // Delivered in commit order: once a hears c, it has had its own announcement before it.
  Announce(c);
  ASSERT_TRUE(Eventually([&] { return a.sync->GetStats().heard == 1; }));
  ASSERT_TRUE(Eventually([&] { return b.sync->GetStats().heard == 2; }));
  EXPECT_EQ(a.cache->Generation(), 1u);  // c's, not its own
  EXPECT_EQ(b.cache->Generation(), 2u);
  EXPECT_EQ(a.sync->GetStats().announced, 2);  // the rolled-back one was sent, never delivered
  EXPECT_EQ(c.cache->Generation(), 1u);        // a's committed one
  EXPECT_EQ(b.sync->GetStats().unsynced_flushes, 0);
}

// A change of some pages names their keys, whatever bytes they hold, and reads them back;
// any other payload is no such change.
TEST_F(CacheSyncTest, APagesPayloadCarriesItsKeys) {
  const std::vector<std::string> keys{"articleпривет мир", "tag100%/rss.xml", "rss.xml"};
  const std::string payload = cache_sync::PagesPayload("abc", 7, keys);
  EXPECT_EQ(payload.find('\n'), std::string::npos);
  EXPECT_EQ(cache_sync::SenderOf(payload), "abc");
  EXPECT_EQ(cache_sync::PagesOf(payload), keys);
  EXPECT_EQ(cache_sync::PagesOf(cache_sync::Payload("abc", 7)), std::nullopt);
  EXPECT_EQ(cache_sync::PagesOf(cache_sync::MediaPayload("abc", 7, std::string(64, 'a'))),
            std::nullopt);
  EXPECT_EQ(cache_sync::PagesOf("abc 7 pages bad%4"), std::nullopt);
}

// Another instance's change of some pages empties those pages here, and nothing else.
TEST_F(CacheSyncTest, AChangeOfSomePagesEmptiesThoseAlone) {
  Instance a = Start(), b = Start();
  ASSERT_TRUE(a.sync && b.sync);
  const auto page =
      std::make_shared<const blog::interfaces::CachedPage>(platform::tmpl::Value::Map({}));
  ASSERT_TRUE(b.cache->Set("article a b", page, b.cache->Generation()));
  ASSERT_TRUE(b.cache->Set("all-preview-articles", page, b.cache->Generation()));
  auto tx = pool_->Begin(Context::Background());
  ASSERT_TRUE(tx) << tx.error().Text();
  const std::vector<std::string> keys{"article a"};
  ASSERT_TRUE(a.sync->AnnouncePages((*tx)->Context(), keys));
  ASSERT_TRUE((*tx)->Commit());
  ASSERT_TRUE(Eventually([&] { return b.sync->GetStats().heard == 1; }));
  EXPECT_EQ(b.cache->Get("article a b"), nullptr) << "the key under a group";
  EXPECT_NE(b.cache->Get("all-preview-articles"), nullptr);
  EXPECT_EQ(b.cache->GetStats().partial_flushes, 1u);
}

TEST_F(CacheSyncTest, APayloadNamesItsSender) {
  const std::string id = cache_sync::NewInstanceID();
  EXPECT_EQ(id.size(), 16u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  EXPECT_NE(id, cache_sync::NewInstanceID());
  EXPECT_EQ(cache_sync::Payload(id, 42), id + " 42");
  EXPECT_EQ(cache_sync::SenderOf(id + " 42"), id);
  EXPECT_EQ(cache_sync::SenderOf("someone else's notice"), "someone");
  EXPECT_EQ(cache_sync::SenderOf(""), "");
  // A removed file's announcement names the file after the same two words.
  const std::string hash(64, 'a');
  EXPECT_EQ(cache_sync::MediaPayload(id, 7, hash), id + " 7 media " + hash);
  EXPECT_EQ(cache_sync::SenderOf(cache_sync::MediaPayload(id, 7, hash)), id);
  EXPECT_EQ(cache_sync::RemovedMediaOf(cache_sync::MediaPayload(id, 7, hash)), hash);
  EXPECT_EQ(cache_sync::RemovedMediaOf(id + " 42"), "");
  EXPECT_EQ(cache_sync::RemovedMediaOf("media media media x"), "x");
  EXPECT_EQ(cache_sync::RemovedMediaOf("someone else's notice"), "");
  // So does a gone page's, whose key may hold blanks.
  EXPECT_EQ(cache_sync::GonePagePayload(id, 8, "articlea b"), id + " 8 page articlea b");
  EXPECT_EQ(cache_sync::GonePageOf(cache_sync::GonePagePayload(id, 8, "articlea b")), "articlea b");
  EXPECT_EQ(cache_sync::RemovedMediaOf(cache_sync::GonePagePayload(id, 8, "x")), "");
  EXPECT_EQ(cache_sync::GonePageOf(cache_sync::MediaPayload(id, 7, hash)), "");
  EXPECT_EQ(cache_sync::GonePageOf(id + " 42"), "");
  EXPECT_EQ(cache_sync::GonePageOf(id + " 9 pages x"), "");
}

// A page announced gone is forgotten by the other instances, under every host, last copies
// and all, once the announcement commits; a rolled-back one forgets nothing.
TEST_F(CacheSyncTest, APageAnnouncedGoneIsForgottenByTheOthers) {
  Instance a = Start(), b = Start();
  ASSERT_TRUE(a.sync && b.sync);
  const auto page = std::make_shared<const blog::interfaces::CachedPage>(platform::tmpl::Value());
  for (const char* key : {"articlegone", "articlegone blog.example", "articlekept"}) {
    ASSERT_TRUE(b.cache->Set(key, page, b.cache->Generation()));
  }
  const auto announce_gone = [&](bool commit) {
    auto tx = pool_->Begin(Context::Background());
    ASSERT_TRUE(tx) << tx.error().Text();
    ASSERT_TRUE(a.sync->AnnouncePageGone((*tx)->Context(), "articlegone"));
    if (commit) {
      ASSERT_TRUE((*tx)->Commit());
    }
  };
  announce_gone(false);
  Announce(a);
  ASSERT_TRUE(Eventually([&] { return b.sync->GetStats().heard == 1; }));
  EXPECT_NE(b.cache->Last("articlegone"), nullptr) << "forgotten for a rolled-back change";
  announce_gone(true);
  ASSERT_TRUE(Eventually([&] { return b.sync->GetStats().heard == 2; }));
  EXPECT_EQ(b.cache->Generation(), 2u);
  EXPECT_EQ(b.cache->Last("articlegone"), nullptr);
  EXPECT_EQ(b.cache->Last("articlegone blog.example"), nullptr);
  EXPECT_NE(b.cache->Last("articlekept"), nullptr);
}

// The server ends the listener's backend: once it listens again the cache is emptied (what
// was announced meanwhile is lost), and later announcements are heard again.
TEST_F(CacheSyncTest, AListenerEndedByTheServerComesBackAndEmptiesTheCache) {
  Instance a = Start(), b = Start();
  ASSERT_TRUE(a.sync && b.sync);
  std::int64_t pid = 0;
  ASSERT_TRUE(pool_
                  ->QueryRow(Context::Background(),
                             "SELECT pid FROM pg_stat_activity WHERE application_name = $1",
                             {"quorvale listener " + b.sync->InstanceID()})
                  .Scan(&pid));
  bool ended = false;
  ASSERT_TRUE(pool_->QueryRow(Context::Background(), "SELECT pg_terminate_backend($1)", {pid})
                  .Scan(&ended));
  ASSERT_TRUE(Eventually([&] { return b.sync->GetStats().unsynced_flushes == 1; }));
  ASSERT_TRUE(Eventually([&] { return b.sync->GetStats().reconnects == 1; }));
  EXPECT_TRUE(b.sync->GetStats().listening);
  EXPECT_EQ(b.cache->Generation(), 1u);
  Announce(a);
  ASSERT_TRUE(Eventually([&] { return b.sync->GetStats().heard == 1; }));
  EXPECT_EQ(b.cache->Generation(), 2u);
}

// An instance that never heard another is alone as far as it knows: with its server out of
// reach from the start, CACHE_UNSYNCED_MAX_AGE passes again and again and nothing is emptied.
TEST_F(CacheSyncTest, AloneItKeepsTheCacheWhileDown) {
  auto env = std::make_shared<blog::testing::FakeEnv>(*env_);
  env->DBPort = "1";
  env->CacheUnsyncedMaxAge = 1;
  Instance down = Start(env);
  ASSERT_TRUE(down.sync);
  EXPECT_FALSE(down.sync->GetStats().listening);
  ASSERT_TRUE(Eventually([&] { return down.sync->GetStats().unsynced_kept >= 2; }));
  EXPECT_EQ(down.sync->GetStats().unsynced_flushes, 0);
  EXPECT_EQ(down.cache->Generation(), 0u);
  down.sync->Stop();
}

// Once it has heard another instance, a listener that is down empties the cache every
// CACHE_UNSYNCED_MAX_AGE, so no page outlives that bound while nobody vouches for it; it
// empties it once more when it listens again.
TEST_F(CacheSyncTest, AfterHearingAnotherItEmptiesTheCacheEveryMaxAgeWhileDown) {
  auto env = std::make_shared<blog::testing::FakeEnv>(*env_);
  env->CacheUnsyncedMaxAge = 1;
  Instance a = Start(), b = Start(env);
  ASSERT_TRUE(a.sync && b.sync);
  Announce(a);
  ASSERT_TRUE(Eventually([&] { return b.sync->GetStats().heard == 1; }));

  // No new session is let in, and b's listener loses its own. (A database refuses to turn
  // away its own sessions' successors, so that is said from another.)
  const std::string db = tdb_->Name();
  auto admin = OpenPool(" dbname=postgres");
  ASSERT_TRUE(admin);
  ASSERT_TRUE(admin->Exec(Context::Background(),
                          "ALTER DATABASE \"" + db + "\" WITH ALLOW_CONNECTIONS false"));
  bool ended = false;
  ASSERT_TRUE(pool_
                  ->QueryRow(Context::Background(),
                             "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                             "WHERE application_name = $1",
                             {"quorvale listener " + b.sync->InstanceID()})
                  .Scan(&ended));
  ASSERT_TRUE(Eventually([&] { return b.sync->GetStats().unsynced_flushes >= 2; }));
  EXPECT_EQ(b.sync->GetStats().unsynced_kept, 0);
  EXPECT_FALSE(b.sync->GetStats().listening);

  ASSERT_TRUE(admin->Exec(Context::Background(),
                          "ALTER DATABASE \"" + db + "\" WITH ALLOW_CONNECTIONS true"));
  ASSERT_TRUE(Eventually([&] { return b.sync->GetStats().reconnects == 1; }));
  a.sync->Stop();
  b.sync->Stop();
}

}  // namespace
