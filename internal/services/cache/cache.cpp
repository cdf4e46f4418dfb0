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
      const auto it = data_.find(key);
      if (it != data_.end()) found = it->second;
    }
    (found ? hits_ : misses_).Add();
    return found;
  }

  std::uint64_t Generation() const override {
    // Acquire pairs with the release in FlushAll: whoever sees the new number also sees
    // every write the flushing thread made before it (the database change it flushed for).
    return generation_.load(std::memory_order_acquire);
  }

  bool Set(std::string_view key, Value value, std::uint64_t generation_seen) override {
    if (!value) return false;
    std::unique_lock lock(mutex_);
    // Checked under the exclusive lock, so no flush can slip between the check and the store.
    if (generation_.load(std::memory_order_relaxed) != generation_seen) return false;
    const auto it = data_.find(key);
    if (it != data_.end()) {
      // The replaced value is released after the lock, outside the critical section.
      std::swap(it->second, value);
    } else {
      data_.emplace(std::string(key), std::move(value));
    }
    lock.unlock();
    return true;
  }

  Stats GetStats() const override {
    Stats s;
    s.hits = hits_.Value();
    s.misses = misses_.Value();
    s.flushes = flushes_.load(std::memory_order_relaxed);
    std::shared_lock lock(mutex_);
    s.entries = data_.size();
    for (const auto& [key, value] : data_) s.bytes += value->Bytes();
    return s;
  }

  void FlushAll() override {
    Map old;
    {
      std::unique_lock lock(mutex_);
      old.swap(data_);
      generation_.fetch_add(1, std::memory_order_release);
    }
    flushes_.fetch_add(1, std::memory_order_relaxed);
    // `old` and the values only it held are destroyed here, outside the lock, so a flush
    // holds the lock for the swap alone, whatever the number of entries.
  }

 private:
  mutable std::shared_mutex mutex_;
  Map data_;
  std::atomic<std::uint64_t> generation_{0};
  // Counted outside the lock, each thread on a cache line of its own.
  mutable platform::metrics::Counter hits_, misses_;
  std::atomic<std::uint64_t> flushes_{0};
};

class off final : public interfaces::Cache {
 public:
  Value Get(std::string_view) const override {
    misses_.Add();
    return nullptr;
  }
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
