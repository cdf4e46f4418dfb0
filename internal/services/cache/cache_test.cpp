#include "internal/services/cache/cache.h"

#include "internal/interfaces/cached_page.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace blog::services::cache {
namespace {

using Value = interfaces::Cache::Value;

// The cache never looks inside a value, so the tests use distinct stand-ins: a shared pointer
// that owns an int and points, as a cache value, at that int's address. Only identity and
// lifetime are checked, never contents.
Value MakeValue(int n) {
  auto owner = std::make_shared<int>(n);
  return Value(owner, reinterpret_cast<const interfaces::CachedPage*>(owner.get()));
}

TEST(Cache, GetOnEmptyCacheMisses) {
  auto c = Init();
  EXPECT_EQ(c->Get("all-preview-articles"), nullptr);
  EXPECT_EQ(c->Get(""), nullptr);
}

TEST(Cache, StoredValueIsSharedNotCopied) {
  auto c = Init();
  const Value v = MakeValue(1);
  ASSERT_TRUE(
      c->Set("article"
             "hello",
             v, c->Generation()));
  EXPECT_EQ(c->Get("articlehello").get(), v.get());
  EXPECT_EQ(c->Get("articlehello").get(), c->Get("articlehello").get());
}

TEST(Cache, SecondSetUnderOneKeyWins) {
  auto c = Init();
  const Value first = MakeValue(1);
  const Value second = MakeValue(2);
  std::weak_ptr<const interfaces::CachedPage> first_alive = first;
  ASSERT_TRUE(c->Set("k", first, c->Generation()));
  ASSERT_TRUE(c->Set("k", second, c->Generation()));
  EXPECT_EQ(c->Get("k").get(), second.get());
  EXPECT_FALSE(first_alive.expired());  // still held by this test
}

TEST(Cache, KeysDifferingInCaseAreTwoEntries) {
  auto c = Init();
  const Value lower = MakeValue(1);
  const Value upper = MakeValue(2);
  ASSERT_TRUE(c->Set("tagnews", lower, c->Generation()));
  ASSERT_TRUE(c->Set("tagNEWS", upper, c->Generation()));
  EXPECT_EQ(c->Get("tagnews").get(), lower.get());
  EXPECT_EQ(c->Get("tagNEWS").get(), upper.get());
}

TEST(Cache, NullValueIsNotStored) {
  auto c = Init();
  EXPECT_FALSE(c->Set("k", nullptr, c->Generation()));
  EXPECT_EQ(c->Get("k"), nullptr);
}

TEST(Cache, FlushEmptiesEverythingButHandedOutValuesStayValid) {
  auto c = Init();
  const auto gen = c->Generation();
  ASSERT_TRUE(c->Set("a", MakeValue(1), gen));
  ASSERT_TRUE(c->Set("b", MakeValue(2), gen));
  const Value held = c->Get("a");
  c->FlushAll();
  EXPECT_EQ(c->Get("a"), nullptr);
  EXPECT_EQ(c->Get("b"), nullptr);
  // "a" is still held by the request that fetched it before the flush and can be rendered.
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(*reinterpret_cast<const int*>(held.get()), 1);
}

// A flush ends the lease that Get hands out (what the server keeps answers by), but not the
// page: it stays as the last copy until a new page replaces it or it is forgotten.
TEST(Cache, LastCopiesOutliveTheFlushButNotTheirLeases) {
  auto c = Init();
  const Value stored = MakeValue(1);
  std::weak_ptr<const interfaces::CachedPage> page_alive = stored;
  ASSERT_TRUE(c->Set("a", stored, c->Generation()));
  ASSERT_TRUE(c->Set("gone", MakeValue(2), c->Generation()));
  std::weak_ptr<const interfaces::CachedPage> lease = c->Get("a");
  EXPECT_EQ(c->Last("a").get(), stored.get());  // cached: both give the page
  EXPECT_EQ(c->Last("never"), nullptr);

  c->FlushAll();
  EXPECT_TRUE(lease.expired()) << "a kept answer would outlive the flush";
  EXPECT_EQ(c->Get("a"), nullptr);
  EXPECT_EQ(c->Last("a").get(), stored.get());

  // A new page replaces the last copy; the old one is let go.
  const Value rebuilt = MakeValue(3);
  ASSERT_TRUE(c->Set("a", rebuilt, c->Generation()));
  EXPECT_EQ(c->Last("a").get(), rebuilt.get());
  EXPECT_EQ(c->Get("a").get(), rebuilt.get());
  EXPECT_FALSE(page_alive.expired());  // this test still holds it
  EXPECT_EQ(page_alive.use_count(), 1);

  // Forgotten: neither cached nor kept.
  c->Forget("a");
  c->Forget("gone");
  EXPECT_EQ(c->Get("a"), nullptr);
  EXPECT_EQ(c->Last("a"), nullptr);
  EXPECT_EQ(c->Last("gone"), nullptr);
  EXPECT_EQ(c->GetStats().last_served, 3u);  // the three Last calls that found a page
}

// Keys "BASE GROUP" (pages made for one Host): at most kMaxGroups groups have pages at once; a
// new one takes the room of the least recently used, never of the most used, and with it go
// that group's pages, cached and last copies alike. Keys without a group stay.
TEST(Cache, ANewGroupTakesTheRoomOfTheLeastRecentlyUsedButNotTheMostUsed) {
  // Real pages, since the figures ask each page for its bytes.
  const auto Page = [] {
    return std::make_shared<const interfaces::CachedPage>(platform::tmpl::Value());
  };
  auto c = Init();
  ASSERT_TRUE(c->Set("all-preview-articles", Page(), c->Generation()));
  // The site's own host, used most.
  ASSERT_TRUE(c->Set("all-preview-articles real.host", Page(), c->Generation()));
  for (int i = 0; i < 50; ++i) {
    ASSERT_NE(c->Get("all-preview-articles real.host"), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // uses counted once a ms
  }
  const auto made_up = [](int i) { return "all-preview-articles made.up." + std::to_string(i); };
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(c->Set(made_up(i), Page(), c->Generation()));
  EXPECT_EQ(c->GetStats().groups, 16u);
  c->FlushAll();  // the groups keep their last copies through it
  // Thirty more made-up hosts, each taking the room of the oldest of the others.
  for (int i = 15; i < 45; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(c->Set(made_up(i), Page(), c->Generation()));
  }
  const auto s = c->GetStats();
  EXPECT_EQ(s.groups, 16u);
  EXPECT_NE(c->Last("all-preview-articles real.host"), nullptr) << "the most used host went";
  EXPECT_NE(c->Last("all-preview-articles"), nullptr);
  EXPECT_EQ(c->Last(made_up(0)), nullptr);
  EXPECT_EQ(c->Last(made_up(29)), nullptr);
  EXPECT_NE(c->Get(made_up(30)), nullptr);
  EXPECT_NE(c->Get(made_up(44)), nullptr);
  // The group the real host's page is in is never shut out: it is stored again at once.
  EXPECT_TRUE(c->Set("article/a real.host", Page(), c->Generation()));
  EXPECT_NE(c->Get("article/a real.host"), nullptr);
  EXPECT_EQ(c->GetStats().groups, 16u);
}

// A page gone for every host: its key alone and with each group's name, cached or flushed;
// other pages stay, those whose keys begin with the same text included.
TEST(Cache, ForgetEverywhereDropsThePageForEveryHostAndNothingElse) {
  // Real pages, since the figures ask each page for its bytes.
  const auto Page = [] {
    return std::make_shared<const interfaces::CachedPage>(platform::tmpl::Value());
  };
  auto c = Init();
  const std::string gone[] = {"articlea", "articlea one.host", "articlea two.host"};
  const std::string kept[] = {"articleab", "articleab one.host", "all-preview-articles one.host"};
  for (const std::string& key : gone) ASSERT_TRUE(c->Set(key, Page(), c->Generation()));
  c->FlushAll();  // last copies only, for some
  for (const std::string& key : kept) ASSERT_TRUE(c->Set(key, Page(), c->Generation()));
  ASSERT_TRUE(c->Set("articlea two.host", Page(), c->Generation()));  // cached again

  c->ForgetEverywhere("articlea");
  for (const std::string& key : gone) {
    SCOPED_TRACE(key);
    EXPECT_EQ(c->Get(key), nullptr);
    EXPECT_EQ(c->Last(key), nullptr);
  }
  for (const std::string& key : kept) {
    SCOPED_TRACE(key);
    EXPECT_NE(c->Get(key), nullptr);
  }
  EXPECT_EQ(c->GetStats().entries, 3u);
  EXPECT_EQ(c->GetStats().last_copies, 0u);
}

TEST(Cache, StoreBuiltBeforeAFlushIsDropped) {
  auto c = Init();
  const auto seen = c->Generation();  // the handler notes it, then reads the database
  c->FlushAll();                      // an administrator changes an article meanwhile
  EXPECT_FALSE(c->Set("all-preview-articles", MakeValue(1), seen));
  EXPECT_EQ(c->Get("all-preview-articles"), nullptr);
  // A handler that starts after the flush stores normally.
  EXPECT_TRUE(c->Set("all-preview-articles", MakeValue(2), c->Generation()));
  EXPECT_NE(c->Last("all-preview-articles"), nullptr);
}

TEST(Cache, GenerationAdvancesWithEveryFlush) {
  auto c = Init();
  const auto g0 = c->Generation();
  c->FlushAll();
  const auto g1 = c->Generation();
  c->FlushAll();
  EXPECT_NE(g0, g1);
  EXPECT_NE(g1, c->Generation());
  EXPECT_FALSE(c->Set("k", MakeValue(1), g1));
}

// Readers, writers and flushers at once. Checked: no data race (run under the sanitizers),
// every hit is a value some writer stored under that very key, and a store whose generation
// was overtaken by a flush never becomes visible after that flush.
TEST(Cache, ConcurrentUse) {
  auto c = Init();
  constexpr int kKeys = 8;
  constexpr int kRounds = 3000;
  std::array<Value, kKeys> values;
  for (int i = 0; i < kKeys; ++i) values[i] = MakeValue(i);

  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const int k = (r + t) % kKeys;
        const std::string key = "key" + std::to_string(k);
        if (t % 2 == 0) {
          c->Set(key, values[k], c->Generation());
        } else if (const Value v = c->Get(key); v && v.get() != values[k].get()) {
          wrong = true;
        }
      }
    });
  }
  threads.emplace_back([&] {
    for (int r = 0; r < kRounds / 10; ++r) {
      const auto before = c->Generation();
      c->FlushAll();
      // A store with the pre-flush generation must be refused even while others write.
      if (c->Set("stale", values[0], before)) wrong = true;
    }
  });
  for (auto& th : threads) th.join();
  EXPECT_FALSE(wrong);
  EXPECT_EQ(c->Get("stale"), nullptr);
}

// The figures: hits and misses from every thread, flushes, and what the cache holds now,
// with the bytes of the answers its pages keep (compressed forms counted once made).
TEST(Cache, StatsCountLookupsFlushesAndKeptBytes) {
  auto c = Init();
  const auto now = interfaces::CachedPage::Clock::now();
  auto page = std::make_shared<const interfaces::CachedPage>(platform::tmpl::Value());
  const std::string body(4000, 'x');
  const auto& answer = page->Keep(body, "text/html", now + std::chrono::hours(1), now);
  ASSERT_TRUE(c->Set("a", page, c->Generation()));
  ASSERT_TRUE(c->Set("b", std::make_shared<const interfaces::CachedPage>(platform::tmpl::Value()),
                     c->Generation()));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        c->Get("a");
        c->Get("missing");
      }
    });
  }
  for (auto& th : threads) th.join();
  auto s = c->GetStats();
  EXPECT_EQ(s.hits, 4000u);
  EXPECT_EQ(s.misses, 4000u);
  EXPECT_EQ(s.flushes, 0u);
  EXPECT_EQ(s.entries, 2u);
  EXPECT_EQ(s.bytes, 4000u);
  const auto* gzip = answer.In(platform::compress::Encoding::kGzip);
  ASSERT_NE(gzip, nullptr);
  EXPECT_EQ(c->GetStats().bytes, 4000u + gzip->body.size());
  c->FlushAll();
  s = c->GetStats();
  EXPECT_EQ(s.flushes, 1u);
  EXPECT_EQ(s.entries, 0u);
  // The last copies are what the cache holds now, bytes and all.
  EXPECT_EQ(s.last_copies, 2u);
  EXPECT_EQ(s.bytes, 4000u + gzip->body.size());
  c->Forget("a");
  c->Forget("b");
  s = c->GetStats();
  EXPECT_EQ(s.last_copies, 0u);
  EXPECT_EQ(s.bytes, 0u);
}

}  // namespace
}  // namespace blog::services::cache
