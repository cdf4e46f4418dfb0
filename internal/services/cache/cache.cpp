#include "internal/services/cache/cache.h"

#include "internal/interfaces/cached_page.h"
#include "platform/metrics/counter.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace blog::services::cache {

namespace {

// Lets the map be searched with a string_view, so a lookup allocates nothing.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

using Map = std::unordered_map<std::string, interfaces::Cache::Value, KeyHash, std::equal_to<>>;

class cache final : public interfaces::Cache {
 public:
  Value Get(std::string_view key) const override {
    Value found;
    {
      std::shared_lock lock(mutex_);
      const auto it = cached_.find(key);
      if (it != cached_.end()) found = it->second;
    }
    (found ? hits_ : misses_).Add();
    return found;
  }

  Value Last(std::string_view key) const override {
    Value found;
    {
      std::shared_lock lock(mutex_);
      const auto it = last_.find(key);
      if (it != last_.end()) found = it->second;
    }
    if (found) last_served_.fetch_add(1, std::memory_order_relaxed);
    return found;
  }

  void Forget(std::string_view key) override {
    Value cached, last;  // released after the lock
    std::unique_lock lock(mutex_);
    if (const auto it = cached_.find(key); it != cached_.end()) {
      cached = std::move(it->second);
      cached_.erase(it);
    }
    if (const auto it = last_.find(key); it != last_.end()) {
      last = std::move(it->second);
      last_.erase(it);
    }
  }

  std::uint64_t Generation() const override {
    // Acquire pairs with the release in FlushAll: whoever sees the new number also sees
    // every write the flushing thread made before it (the database change it flushed for).
    return generation_.load(std::memory_order_acquire);
  }

  bool Set(std::string_view key, Value value, std::uint64_t generation_seen) override {
    if (!value) return false;
    // The lease: a pointer to the page whose ownership is its own (it holds the page), so that
    // it ends with the cached state while the page lives on as the last copy.
    Value leased(std::make_shared<const Value>(value), value.get());
    std::unique_lock lock(mutex_);
    // Checked under the exclusive lock, so no flush can slip between the check and the store.
    if (generation_.load(std::memory_order_relaxed) != generation_seen) return false;
    // The replaced values are released after the lock, outside the critical section.
    Store(cached_, key, leased);
    Store(last_, key, value);
    lock.unlock();
    return true;
  }

  Stats GetStats() const override {
    Stats s;
    s.hits = hits_.Value();
    s.misses = misses_.Value();
    s.flushes = flushes_.load(std::memory_order_relaxed);
    s.last_served = last_served_.load(std::memory_order_relaxed);
    std::shared_lock lock(mutex_);
    s.entries = cached_.size();
    // Every cached page is a last copy too: the kept pages are the last copies.
    s.last_copies = last_.size() - cached_.size();
    for (const auto& [key, value] : last_) s.bytes += value->Bytes();
    return s;
  }

  void FlushAll() override {
    Map old;
    {
      std::unique_lock lock(mutex_);
      old.swap(cached_);
      generation_.fetch_add(1, std::memory_order_release);
    }
    flushes_.fetch_add(1, std::memory_order_relaxed);
    // `old` and the leases only it held end here, outside the lock, so a flush holds the lock
    // for the swap alone, whatever the number of entries.
  }

 private:
  // Puts `value` under `key`, leaving the value it replaced in `value`.
  static void Store(Map& map, std::string_view key, Value& value) {
    const auto it = map.find(key);
    if (it != map.end()) {
      std::swap(it->second, value);
    } else {
      map.emplace(std::string(key), std::exchange(value, nullptr));
    }
  }

  mutable std::shared_mutex mutex_;
  Map cached_;  // what Get finds: leases of the pages
  Map last_;    // the last page stored under each key, cached or flushed since
  std::atomic<std::uint64_t> generation_{0};
  // Counted outside the lock, each thread on a cache line of its own.
  mutable platform::metrics::Counter hits_, misses_;
  std::atomic<std::uint64_t> flushes_{0};
  mutable std::atomic<std::uint64_t> last_served_{0};
};

class off final : public interfaces::Cache {
 public:
  Value Get(std::string_view) const override {
    misses_.Add();
    return nullptr;
  }
  Value Last(std::string_view) const override { return nullptr; }
  void Forget(std::string_view) override {}
  std::uint64_t Generation() const override { return 0; }
  bool Set(std::string_view, Value, std::uint64_t) override { return false; }
  Stats GetStats() const override {
    return {.misses = misses_.Value(), .flushes = flushes_.load(std::memory_order_relaxed)};
  }
  void FlushAll() override { flushes_.fetch_add(1, std::memory_order_relaxed); }

 private:
  mutable platform::metrics::Counter misses_;
  std::atomic<std::uint64_t> flushes_{0};
};

}  // namespace

std::shared_ptr<interfaces::Cache> Init() {
  return std::make_shared<cache>();
}

std::shared_ptr<interfaces::Cache> InitOff() {
  return std::make_shared<off>();
}

}  // namespace blog::services::cache
