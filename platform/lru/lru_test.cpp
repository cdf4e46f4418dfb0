/*
 * Checks SizedLRU through its public methods: the order of eviction, the byte count after each
 * kind of removal, and the bound under concurrent use. The sizes given to Put are made up and
 * unrelated to the length of the texts, so small numbers are enough to reach the capacity. Since
 * Get reorders entries, the lookups in a test are part of its setup as well as its checks.
 */
#include "platform/lru/lru.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace platform::lru {
namespace {

std::shared_ptr<const std::string> Text(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

// The keys held, checked through Get (which also reorders them; callers account for that).
std::string Held(SizedLRU<std::string>& cache, const std::vector<std::string>& keys) {
  // A hit moves its key to the front and a miss changes nothing, so the last key found ends up the
  // most recently used.
  std::string out;
  for (const auto& key : keys) {
    if (cache.Get(key)) out += key;
  }
  return out;
}

TEST(SizedLRU, DropsTheLeastRecentlyUsedUntilTheNewEntryFits) {
  SizedLRU<std::string> cache(10);
  cache.Put("a", Text("a"), 4);
  cache.Put("b", Text("b"), 4);
  EXPECT_EQ(*cache.Get("a"), "a");  // a is now the most recent, b the least
  cache.Put("c", Text("c"), 4);     // 12 > 10: b goes
  EXPECT_EQ(cache.Bytes(), 8u);
  EXPECT_EQ(Held(cache, {"a", "b", "c"}), "ac");
  cache.Put("d", Text("d"), 10);  // needs everything
  EXPECT_EQ(Held(cache, {"a", "c", "d"}), "d");
  EXPECT_EQ(cache.Bytes(), 10u);
}

TEST(SizedLRU, ReplacingErasingAndTooLargeValues) {
  SizedLRU<std::string> cache(10);
  cache.Put("a", Text("old"), 6);
  cache.Put("a", Text("new"), 3);  // replaces, counted once
  EXPECT_EQ(*cache.Get("a"), "new");
  EXPECT_EQ(cache.Bytes(), 3u);
  EXPECT_EQ(cache.Count(), 1u);

  auto held = cache.Get("a");
  cache.Erase("a");
  EXPECT_EQ(cache.Get("a"), nullptr);
  EXPECT_EQ(*held, "new") << "a value handed out outlives its entry";
  cache.Erase("missing");

  cache.Put("b", Text("b"), 2);
  // Put erases the old entry before it compares the size with the capacity, so 11 > 10 leaves
  // neither value and the count falls from 2 to 0.
  cache.Put("b", Text("huge"), 11);  // larger than the cache: not kept, the old one is gone
  EXPECT_EQ(cache.Get("b"), nullptr);
  EXPECT_EQ(cache.Bytes(), 0u);

  cache.Put("c", Text("c"), 4);
  cache.Put("d", Text("d"), 4);
  held = cache.Get("c");
  cache.Clear();
  EXPECT_EQ(Held(cache, {"c", "d"}), "");
  EXPECT_EQ(cache.Bytes(), 0u);
  EXPECT_EQ(cache.Count(), 0u);
  EXPECT_EQ(*held, "c");
  // Fits only if Clear also reset the byte count: 0 + 10 does not pass 10, while a stale 8 would
  // send Put evicting from an empty list.
  cache.Put("e", Text("e"), 10);  // the whole capacity is free again
  EXPECT_EQ(Held(cache, {"e"}), "e");
}

TEST(SizedLRU, ErasePrefixDropsEveryEntryOfOneThing) {
  SizedLRU<std::string> cache(100);
  for (const char* key : {"ab.png", "ab-480.webp", "abc.png", "b-ab.png"}) {
    cache.Put(key, Text(key), 10);
  }
  // The match is on plain text with no boundary after the prefix, so "abc.png" goes too: 40 bytes
  // become 10.
  cache.ErasePrefix("ab");
  EXPECT_EQ(cache.Get("ab.png"), nullptr);
  EXPECT_EQ(cache.Get("ab-480.webp"), nullptr);
  EXPECT_EQ(cache.Get("abc.png"), nullptr);
  ASSERT_NE(cache.Get("b-ab.png"), nullptr) << "only keys that start with it";
  EXPECT_EQ(cache.Bytes(), 10u);
  EXPECT_EQ(cache.Count(), 1u);
}

TEST(SizedLRU, ManyThreadsKeepTheBound) {
  SizedLRU<std::string> cache(100);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 2000; ++i) {
        // Threads start 7 keys apart within the same 50, so they collide. Get and Put lock
        // separately: two threads may both miss a key, and the later Put then replaces the entry.
        const std::string key = std::to_string((t * 7 + i) % 50);
        if (!cache.Get(key)) cache.Put(key, Text(key), 1 + i % 9);
        if (i % 97 == 0) cache.Erase(key);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(cache.Bytes(), 100u);
  EXPECT_LE(cache.Count(), 50u);
}

}  // namespace
}  // namespace platform::lru
