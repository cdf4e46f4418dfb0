#include "internal/services/cache/cache.h"

#include "internal/interfaces/cached_page.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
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

TEST(Cache, StoreBuiltBeforeAFlushIsDropped) {
  auto c = Init();
  const auto seen = c->Generation();  // the handler notes it, then reads the database
  c->FlushAll();                      // an administrator changes an article meanwhile
  EXPECT_FALSE(c->Set("all-preview-articles", MakeValue(1), seen));
  EXPECT_EQ(c->Get("all-preview-articles"), nullptr);
  // A handler that starts after the flush stores normally.
  EXPECT_TRUE(c->Set("all-preview-articles", MakeValue(2), c->Generation()));
  EXPECT_NE(c->Get("all-preview-articles"), nullptr);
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
