#include "internal/services/cache/cache.h"

#include "internal/interfaces/cached_page.h"
#include "platform/metrics/counter.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace blog::services::cache {

namespace {

// Lets the map be searched with a string_view, so a lookup allocates nothing.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

// The pages of one group (a host): the keys it has pages under, cached or last copies, and
// how it has been used, for choosing which group goes when a new one needs room.
struct Group {
  std::unordered_set<std::string> keys;  // under the cache's lock
  // Written under the shared lock by lookups, at most once a millisecond each.
  std::atomic<std::int64_t> used{0};  // steady-clock milliseconds of the last use
  std::atomic<std::uint64_t> uses{0};
};

struct Entry {
  interfaces::Cache::Value page;
  Group* group = nullptr;  // null for a key without a group
};

using Map = std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>>;
using Groups = std::unordered_map<std::string, std::unique_ptr<Group>, KeyHash, std::equal_to<>>;

// The group a key names: what follows its last blank; empty for none.
std::string_view GroupOf(std::string_view key) {
  const std::size_t blank = key.rfind(' ');
  return blank == std::string_view::npos ? std::string_view() : key.substr(blank + 1);
}

void Touch(Group& group) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  // At most one write a millisecond, so the lookups of a busy host share a line mostly read.
  if (group.used.load(std::memory_order_relaxed) == now) return;
  group.used.store(now, std::memory_order_relaxed);
  group.uses.fetch_add(1, std::memory_order_relaxed);
}

class cache final : public interfaces::Cache {
 public:
  Value Get(std::string_view key) const override {
    Value found;
    {
      std::shared_lock lock(mutex_);
      const auto it = cached_.find(key);
      if (it != cached_.end()) {
        found = it->second.page;
        if (it->second.group) Touch(*it->second.group);
      }
    }
    (found ? hits_ : misses_).Add();
    return found;
  }

  Value Last(std::string_view key) const override {
    Value found;
    {
      std::shared_lock lock(mutex_);
      const auto it = last_.find(key);
      if (it != last_.end()) found = it->second.page;
    }
    if (found) last_served_.fetch_add(1, std::memory_order_relaxed);
    return found;
  }

  void Forget(std::string_view key) override {
    std::vector<Value> released;  // after the lock
    std::unique_lock lock(mutex_);
    Drop(key, released);
  }

  void ForgetEverywhere(std::string_view base) override {
    std::vector<Value> released;  // after the lock
    std::unique_lock lock(mutex_);
    Drop(base, released);
    // At most kMaxGroups keys more.
    std::string key;
    for (const auto& group : groups_) {
      key.assign(base).append(1, ' ').append(group.first);
      Drop(key, released);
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
    Entry leased{Value(std::make_shared<const Value>(value), value.get())};
    Entry last{std::move(value)};
    std::vector<Value> released;  // what was replaced or made room for, let go after the lock
    std::unique_lock lock(mutex_);
    // Checked under the exclusive lock, so no flush can slip between the check and the store.
    if (generation_.load(std::memory_order_relaxed) != generation_seen) return false;
    if (const std::string_view name = GroupOf(key); !name.empty()) {
      Group& group = Admit(name, released);
      Touch(group);
      group.keys.emplace(key);
      leased.group = last.group = &group;
    }
    released.push_back(Store(cached_, key, std::move(leased)));
    released.push_back(Store(last_, key, std::move(last)));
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
    s.groups = groups_.size();
    for (const auto& [key, entry] : last_) s.bytes += entry.page->Bytes();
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
    // for the swap alone, whatever the number of entries. The groups stay, with the keys of
    // their last copies.
  }

 private:
  // Takes what is kept under `key`, cached or last copy, into `released`. Under the exclusive
  // lock.
  void Drop(std::string_view key, std::vector<Value>& released) {
    Group* group = nullptr;
    for (Map* map : {&cached_, &last_}) {
      if (const auto it = map->find(key); it != map->end()) {
        group = it->second.group;
        released.push_back(std::move(it->second.page));
        map->erase(it);
      }
    }
    if (group) group->keys.erase(std::string(key));
  }

  // Puts `entry` under `key`; returns the page it replaced (null for none).
  static Value Store(Map& map, std::string_view key, Entry entry) {
    const auto it = map.find(key);
    if (it == map.end()) {
      map.emplace(std::string(key), std::move(entry));
      return nullptr;
    }
    return std::exchange(it->second, std::move(entry)).page;
  }

  // The group `name`, made when it has none; a new group past kMaxGroups first takes the room
  // of the least recently used one (never the most used), whose pages go into `released`.
  // Under the exclusive lock.
  Group& Admit(std::string_view name, std::vector<Value>& released) {
    if (const auto it = groups_.find(name); it != groups_.end()) return *it->second;
    if (groups_.size() >= kMaxGroups) Evict(released);
    return *groups_.emplace(std::string(name), std::make_unique<Group>()).first->second;
  }

  void Evict(std::vector<Value>& released) {
    auto most_used = groups_.begin();
    for (auto it = groups_.begin(); it != groups_.end(); ++it) {
      if (it->second->uses.load(std::memory_order_relaxed) >
          most_used->second->uses.load(std::memory_order_relaxed)) {
        most_used = it;
      }
    }
    auto victim = groups_.end();
    for (auto it = groups_.begin(); it != groups_.end(); ++it) {
      if (it == most_used) continue;
      if (victim == groups_.end() || it->second->used.load(std::memory_order_relaxed) <
                                         victim->second->used.load(std::memory_order_relaxed)) {
        victim = it;
      }
    }
    if (victim == groups_.end()) return;
    for (const std::string& key : victim->second->keys) {
      for (Map* map : {&cached_, &last_}) {
        if (const auto it = map->find(key); it != map->end()) {
          released.push_back(std::move(it->second.page));
          map->erase(it);
        }
      }
    }
    groups_.erase(victim);
  }

  mutable std::shared_mutex mutex_;
  Map cached_;  // what Get finds: leases of the pages
  Map last_;    // the last page stored under each key, cached or flushed since
  Groups groups_;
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
  void ForgetEverywhere(std::string_view) override {}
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
