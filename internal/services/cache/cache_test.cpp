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

using interfaces::CachedPage;
using interfaces::PageBuild;

// Distinct pages told apart by their map's "n". Made without the cache's upkeep, they count
// nothing against its budget.
Value MakeValue(int n) {
  return std::make_shared<const CachedPage>(platform::tmpl::Value::Map({{"n", n}}));
}

int NumberOf(const Value& page) {
  return static_cast<int>(page->Map().Find("n")->Int());
}

// A page made for `c`, holding an answer of `bytes` bytes: it counts against the budget.
Value PageOf(const std::shared_ptr<interfaces::Cache>& c, int n, std::size_t bytes) {
  auto page =
      std::make_shared<const CachedPage>(platform::tmpl::Value::Map({{"n", n}}), c->Upkeep());
  const auto now = CachedPage::Clock::now();
  page->Keep(std::string(bytes, 'x'), "text/plain", now + std::chrono::hours(1), now);
  return page;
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
  EXPECT_EQ(NumberOf(held), 1);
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

// The figures: hits and misses from every thread, flushes, and what the cache holds now, with
// every byte its pages hold (compressed forms counted once made) for as long as they live.
TEST(Cache, StatsCountLookupsFlushesAndEveryByteOfThePages) {
  auto c = Init({.max_bytes = 1 << 20});
  Value a = PageOf(c, 1, 4000), b = PageOf(c, 2, 100);
  ASSERT_TRUE(c->Set("a", a, c->Generation()));
  ASSERT_TRUE(c->Set("b", b, c->Generation()));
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
  EXPECT_EQ(s.max_bytes, 1u << 20);
  EXPECT_GE(a->Bytes(), 4000u);
  EXPECT_EQ(s.bytes, a->Bytes() + b->Bytes());
  // A compressed form, made in the background, counts once it is there.
  const std::size_t before = a->Bytes();
  const auto& answer = *a->Current(CachedPage::Clock::now());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!answer.In(platform::compress::Encoding::kGzip).final &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  const auto gzip = answer.In(platform::compress::Encoding::kGzip);
  ASSERT_TRUE(gzip.final);
  ASSERT_NE(gzip.coded, nullptr);
  EXPECT_EQ(a->Bytes(), before + gzip.coded->body->capacity());
  EXPECT_EQ(c->GetStats().bytes, a->Bytes() + b->Bytes());
  c->FlushAll();
  s = c->GetStats();
  EXPECT_EQ(s.flushes, 1u);
  EXPECT_EQ(s.entries, 0u);
  // The last copies are what the cache holds now, bytes and all.
  EXPECT_EQ(s.last_copies, 2u);
  EXPECT_EQ(s.bytes, a->Bytes() + b->Bytes());
  c->Forget("a");
  c->Forget("b");
  EXPECT_EQ(c->GetStats().last_copies, 0u);
  // Pages that are gone from the cache count while they live (this test holds them).
  EXPECT_EQ(c->GetStats().bytes, a->Bytes() + b->Bytes());
  a.reset();
  b.reset();
  // The background job that made the form may hold its page a moment longer.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (c->GetStats().bytes != 0 && std::chrono::steady_clock::now() < settle) {
    std::this_thread::yield();
  }
  EXPECT_EQ(c->GetStats().bytes, 0u);
}

// Past the budget the least recently used keys go first, cached page and last copy alike; a
// lookup (Get or Last) makes a key the most recently used, and the page just stored stays even
// when it alone passes the budget.
TEST(Cache, EvictionDropsTheLeastRecentlyUsedFirst) {
  constexpr std::size_t kPage = 30'000;
  auto c = Init({.max_bytes = 100'000});
  const auto store = [&](std::string key, int n) {
    ASSERT_TRUE(c->Set(key, PageOf(c, n, kPage), c->Generation()));
  };
  store("a", 1);
  store("b", 2);
  store("c", 3);  // three pages fit
  EXPECT_EQ(c->GetStats().evictions, 0u);
  ASSERT_NE(c->Get("a"), nullptr);  // a is used: b is now the least recent
  store("d", 4);
  EXPECT_EQ(c->Get("b"), nullptr);
  EXPECT_EQ(c->Last("b"), nullptr) << "its last copy goes with it";
  EXPECT_EQ(c->GetStats().evictions, 1u);
  c->FlushAll();
  ASSERT_NE(c->Last("c"), nullptr);  // a last copy's use counts too: a is the least recent
  store("e", 5);
  EXPECT_EQ(c->Last("a"), nullptr);
  EXPECT_NE(c->Last("c"), nullptr);
  EXPECT_NE(c->Last("d"), nullptr);
  EXPECT_NE(c->Get("e"), nullptr);
  EXPECT_EQ(c->GetStats().evictions, 2u);
  EXPECT_LE(c->GetStats().bytes, 100'000u);
  // One page larger than the whole budget: kept, and everything else goes.
  store("huge", 6);
  ASSERT_TRUE(c->Set("huge", PageOf(c, 7, 150'000), c->Generation()));
  EXPECT_EQ(NumberOf(c->Get("huge")), 7);
  EXPECT_EQ(c->Last("c"), nullptr);
  EXPECT_EQ(c->Last("e"), nullptr);
  EXPECT_EQ(c->GetStats().last_copies + c->GetStats().entries, 1u);
}

// Concurrent misses of one key in one generation join one build; another generation or
// another key has its own; a finished build is not joined again, and its waiters see its
// outcome. A waiter whose leader takes too long is told so at the cache's bound.
TEST(Cache, MissesOfOneKeyAndGenerationJoinOneBuild) {
  auto c = Init({.build_wait = std::chrono::milliseconds(20)});
  const auto g = c->Generation();
  auto lead = c->JoinBuild("k", g);
  auto join = c->JoinBuild("k", g);
  ASSERT_TRUE(lead.leads);
  EXPECT_FALSE(join.leads);
  EXPECT_EQ(join.flight, lead.flight);
  EXPECT_TRUE(c->JoinBuild("other", g).leads);

  const auto background = platform::async::Context::Background();
  EXPECT_EQ(join.flight->Wait(background), PageBuild::Outcome::kTimedOut);
  const Value page = MakeValue(1);
  lead.flight->Finish(page, std::nullopt);
  EXPECT_EQ(join.flight->Wait(background), PageBuild::Outcome::kBuilt);
  EXPECT_EQ(join.flight->Page(), page);
  EXPECT_EQ(c->JoinBuild("k", g).flight, lead.flight) << "a build that made its page is joined";
  c->FlushAll();
  auto after = c->JoinBuild("k", c->Generation());
  EXPECT_TRUE(after.leads) << "a build of the new generation";
  EXPECT_NE(after.flight, lead.flight);

  auto failing = c->JoinBuild("f", g);
  auto waiting = c->JoinBuild("f", g);
  failing.flight->Finish(nullptr, platform::error::Error("database is down"));
  EXPECT_EQ(waiting.flight->Wait(background), PageBuild::Outcome::kFailed);
  EXPECT_EQ(waiting.flight->Error()->Text(), "database is down");
  EXPECT_TRUE(c->JoinBuild("f", g).leads)
      << "a failed build is not joined: the page is tried again";

  auto leaving = c->JoinBuild("l", g);
  auto staying = c->JoinBuild("l", g);
  leaving.flight->Abandon();
  EXPECT_EQ(staying.flight->Wait(background), PageBuild::Outcome::kAbandoned);
  EXPECT_EQ(c->GetStats().builds, 6u);
  EXPECT_EQ(c->GetStats().shared_builds, 4u);
}

// Misses of a page whose builds keep failing, from many threads at once: a thread that finds
// an ended build lets go of it, perhaps as its last holder, without hanging the cache.
TEST(Cache, ConcurrentFailedBuildsComeAndGo) {
  auto c = Init();
  const auto g = c->Generation();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        auto joined = c->JoinBuild("k", g);
        if (joined.leads) joined.flight->Finish(nullptr, platform::error::Error("down"));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_GE(c->GetStats().builds, 1u);
  EXPECT_TRUE(c->JoinBuild("k", g).leads) << "no failed build is left to join";
}

}  // namespace

// A flush of some keys empties them, under each group too, and nothing else; their last copies
// stay, and the generation advances as for a full flush.
TEST(Cache, AFlushOfSomeKeysEmptiesThoseAlone) {
  auto c = Init();
  for (const char* key : {"articlea", "articlea blog.example", "articlea other.example", "articleb",
                          "rss.xml", "all-preview-articles blog.example"}) {
    ASSERT_TRUE(c->Set(key, MakeValue(1), c->Generation())) << key;
  }
  const auto before = c->Generation();
  const std::vector<std::string> keys{"articlea", "rss.xml", "never-stored"};
  c->Flush(keys);
  EXPECT_EQ(c->Generation(), before + 1);
  for (const char* gone :
       {"articlea", "articlea blog.example", "articlea other.example", "rss.xml"}) {
    EXPECT_EQ(c->Get(gone), nullptr) << gone;
    EXPECT_NE(c->Last(gone), nullptr) << gone << ": its last copy stays";
  }
  EXPECT_NE(c->Get("articleb"), nullptr);
  EXPECT_NE(c->Get("all-preview-articles blog.example"), nullptr);
  EXPECT_EQ(c->GetStats().partial_flushes, 1u);
  EXPECT_EQ(c->GetStats().flushes, 0u);
}

}  // namespace blog::services::cache
