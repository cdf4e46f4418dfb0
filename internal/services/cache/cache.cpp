#include "internal/services/cache/cache.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/interfaces/cached_page.h"
#include "platform/async/pool.h"
#include "platform/metrics/counter.h"

namespace blog::services::cache {

namespace {

using interfaces::PageBuild;
using Value = interfaces::Cache::Value;

// Freed bytes after which the allocator is asked to give its free memory back to the system.
constexpr std::int64_t kTrimAfterBytes = 16 << 20;
// Leases a flush lets go of on its own thread; more go to a background thread.
constexpr std::size_t kReleaseHereBelow = 64;

// Lets a map be searched with a string_view, so a lookup allocates nothing.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};
template <typename V>
using Map = std::unordered_map<std::string, V, KeyHash, std::equal_to<>>;

// The pages of one group (a host): the keys it has pages under, cached or last copies, and
// how it has been used, for choosing which group goes when a new one needs room.
struct Group {
  std::unordered_set<std::string> keys;  // under the cache's lock
  // Written under the shared lock by lookups, at most once a millisecond each.
  std::atomic<std::int64_t> used{0};  // steady-clock milliseconds of the last use
  std::atomic<std::uint64_t> uses{0};
};
using Groups = Map<std::unique_ptr<Group>>;

// The group a key names: what follows its last blank; empty for none.
std::string_view GroupOf(std::string_view key) {
  const std::size_t blank = key.rfind(' ');
  return blank == std::string_view::npos ? std::string_view() : key.substr(blank + 1);
}

void TouchGroup(Group& group) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  // At most one write a millisecond, so the lookups of a busy host share a line mostly read.
  if (group.used.load(std::memory_order_relaxed) == now) return;
  group.used.store(now, std::memory_order_relaxed);
  group.uses.fetch_add(1, std::memory_order_relaxed);
}

class cache;

// The pages' side of the cache: the count of their bytes and the background workers. Held by
// every page made for the cache, so it may outlive the cache; the cache stops the workers as it
// ends (waiting for the job running, which may be making room in the cache), so that no job
// runs without it.
class upkeep final : public interfaces::PageUpkeep {
 public:
  upkeep(std::size_t max_bytes, cache& owner)
      : max_bytes_(static_cast<std::int64_t>(max_bytes)), owner_(owner) {
    // Two workers at the lowest priority: on cores the I/O threads keep busy, a best-level
    // compression takes only what they leave.
    auto pool = platform::async::WorkerPool::Start({.workers = 2, .queue = 128, .nice = 19});
    if (pool) pool_ = std::move(*pool);  // without workers, pages keep their fast forms
  }

  void Count(std::int64_t bytes) override;
  bool Background(std::function<void()> job) override {
    std::lock_guard lock(pool_mu_);
    return pool_ && pool_->Post([job = std::move(job)](const platform::async::Context&) { job(); });
  }

  std::int64_t Bytes() const { return bytes_.load(std::memory_order_relaxed); }
  std::int64_t MaxBytes() const { return max_bytes_; }

  // Ends the workers (jobs still waiting are dropped, the running one is waited for); later
  // jobs are refused. For the cache, as it ends.
  void StopPool() {
    std::unique_ptr<platform::async::WorkerPool> stopped;
    {
      std::lock_guard lock(pool_mu_);
      stopped = std::move(pool_);
    }
  }

 private:
  const std::int64_t max_bytes_;
  cache& owner_;  // alive while the workers run
  std::atomic<std::int64_t> bytes_{0};
  std::atomic<std::int64_t> freed_{0};     // since the allocator was last trimmed
  std::atomic<bool> trim_queued_{false};   // a trim of the allocator waits to run
  std::atomic<bool> evict_queued_{false};  // a trim of the cache waits to run
  std::mutex pool_mu_;
  std::unique_ptr<platform::async::WorkerPool> pool_;  // under pool_mu_
};

// A key the cache holds: its last page (cached or flushed since) and its place in the order
// of use.
struct Slot {
  Value page;
  std::list<Slot*>::iterator used;
  const std::string* key = nullptr;  // the map's own copy
  Group* group = nullptr;            // null for a key without a group
};

// What Get finds: the lease of a cached page (cache.h) and the key's slot.
struct Lease {
  Value lease;
  Slot* slot = nullptr;
};

class cache final : public interfaces::Cache, public std::enable_shared_from_this<cache> {
 public:
  cache(std::size_t max_bytes, std::chrono::milliseconds build_wait)
      : upkeep_(std::make_shared<upkeep>(max_bytes, *this)), build_wait_(build_wait) {}
  ~cache() override { upkeep_->StopPool(); }
  cache(const cache&) = delete;
  cache& operator=(const cache&) = delete;

  Value Get(std::string_view key) const override {
    Value found;
    {
      std::shared_lock lock(mutex_);
      const auto it = cached_.find(key);
      if (it != cached_.end()) {
        found = it->second.lease;
        Touch(*it->second.slot);
        if (Group* group = it->second.slot->group) TouchGroup(*group);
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
      if (it != last_.end()) {
        found = it->second.page;
        Touch(it->second);
      }
    }
    if (found) last_served_.fetch_add(1, std::memory_order_relaxed);
    return found;
  }

  void Forget(std::string_view key) override {
    std::vector<Value> gone;  // released after the lock
    std::unique_lock lock(mutex_);
    DropLocked(key, gone);
  }

  void ForgetEverywhere(std::string_view base) override {
    std::vector<Value> gone;  // released after the lock
    std::unique_lock lock(mutex_);
    ForEachGroupLocked(base, [&](std::string_view key) { DropLocked(key, gone); });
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
    std::vector<Value> gone;  // the replaced and evicted values, released after the lock
    std::unique_lock lock(mutex_);
    // Checked under the exclusive lock, so no flush can slip between the check and the store.
    if (generation_.load(std::memory_order_relaxed) != generation_seen) return false;
    Group* group = nullptr;
    if (const std::string_view name = GroupOf(key); !name.empty()) {
      group = &Admit(name, gone);
      TouchGroup(*group);
    }
    Slot& slot = SlotLocked(key);
    if (group && !slot.group) {
      group->keys.emplace(*slot.key);
      slot.group = group;
    }
    gone.push_back(std::exchange(slot.page, std::move(value)));
    auto [it, added] = cached_.try_emplace(*slot.key, Lease{nullptr, &slot});
    gone.push_back(std::exchange(it->second.lease, std::move(leased)));
    EvictLocked(slot.page.get(), gone);
    lock.unlock();
    return true;
  }

  void FlushAll() override {
    auto old = std::make_shared<Map<Lease>>();
    {
      std::unique_lock lock(mutex_);
      old->swap(cached_);
      generation_.fetch_add(1, std::memory_order_release);
    }
    flushes_.fetch_add(1, std::memory_order_relaxed);
    // Many leases end off this thread: a flush costs its caller the swap alone, whatever the
    // number of pages (and whatever the ends of their leases let go of).
    if (old->size() < kReleaseHereBelow || !upkeep_->Background([old] { old->clear(); })) {
      old->clear();
    }
  }

  void Flush(std::span<const std::string> keys) override {
    std::vector<Value> gone;  // the leases, let go of after the lock
    {
      std::unique_lock lock(mutex_);
      const auto drop = [&](std::string_view key) {
        if (const auto it = cached_.find(key); it != cached_.end()) {
          gone.push_back(std::move(it->second.lease));
          cached_.erase(it);
        }
      };
      for (const std::string& key : keys) ForEachGroupLocked(key, drop);
      generation_.fetch_add(1, std::memory_order_release);
    }
    partial_flushes_.fetch_add(1, std::memory_order_relaxed);
  }

  std::shared_ptr<interfaces::PageUpkeep> Upkeep() const override { return upkeep_; }

  Joined JoinBuild(std::string_view key, std::uint64_t generation) override {
    // A build found ended is let go of after the lock: its last holder's release takes the
    // lock again (ForgetBuild).
    std::shared_ptr<PageBuild> ended;
    std::lock_guard lock(builds_mu_);
    const auto it = builds_.find(key);
    if (it != builds_.end() && it->second.generation == generation) {
      // A build that ended with a page is still joined (its page is the one); one that failed
      // or was abandoned is not: the page is tried again.
      if (auto running = it->second.flight.lock();
          running && (!running->Done() || running->Page())) {
        shared_builds_.fetch_add(1, std::memory_order_relaxed);
        return {std::move(running), false};
      } else {
        ended = std::move(running);
      }
    }
    // The build forgets itself when its last holder lets go (so the table never holds more
    // than the builds that requests in flight hold).
    auto flight = std::shared_ptr<PageBuild>(
        new PageBuild(PageBuild::Clock::now() + build_wait_),
        [owner = weak_from_this(), k = std::string(key), generation](PageBuild* b) {
          delete b;
          if (const auto alive = owner.lock()) alive->ForgetBuild(k, generation);
        });
    builds_[std::string(key)] = Build{generation, flight};
    builds_led_.fetch_add(1, std::memory_order_relaxed);
    return {std::move(flight), true};
  }

  Stats GetStats() const override {
    Stats s;
    s.hits = hits_.Value();
    s.misses = misses_.Value();
    s.flushes = flushes_.load(std::memory_order_relaxed);
    s.partial_flushes = partial_flushes_.load(std::memory_order_relaxed);
    s.last_served = last_served_.load(std::memory_order_relaxed);
    s.bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(upkeep_->Bytes(), 0));
    s.max_bytes = static_cast<std::uint64_t>(upkeep_->MaxBytes());
    s.evictions = evictions_.load(std::memory_order_relaxed);
    s.builds = builds_led_.load(std::memory_order_relaxed);
    s.shared_builds = shared_builds_.load(std::memory_order_relaxed);
    std::shared_lock lock(mutex_);
    s.entries = cached_.size();
    // Every cached page is a last copy too: the kept pages are the last copies.
    s.last_copies = last_.size() - cached_.size();
    s.groups = groups_.size();
    return s;
  }

  // Drops the least recently used keys until the pages fit the budget. For the upkeep, on a
  // background thread, when a page grew past it.
  void Evict() {
    std::vector<Value> gone;
    std::unique_lock lock(mutex_);
    EvictLocked(nullptr, gone);
  }

 private:
  struct Build {
    std::uint64_t generation = 0;
    std::weak_ptr<PageBuild> flight;
  };

  // Marks `slot` as the most recently used. Under the shared lock (the exclusive one keeps
  // the order still); the order has a lock of its own, which a hit on the page used last
  // does not take.
  void Touch(const Slot& slot) const {
    if (most_recent_.load(std::memory_order_relaxed) == &slot) return;
    std::lock_guard lock(used_mu_);
    used_.splice(used_.begin(), used_, slot.used);
    most_recent_.store(&slot, std::memory_order_relaxed);
  }

  // The slot of `key`, made (as the most recently used) when there is none.
  Slot& SlotLocked(std::string_view key) {
    auto it = last_.find(key);
    if (it == last_.end()) {
      it = last_.try_emplace(std::string(key)).first;
      it->second.key = &it->first;
      used_.push_front(&it->second);
      it->second.used = used_.begin();
    } else {
      used_.splice(used_.begin(), used_, it->second.used);
    }
    most_recent_.store(&it->second, std::memory_order_relaxed);
    return it->second;
  }

  // Calls `f` with `base` as it is, then as the key of each group (`base` + ' ' + the group):
  // at most kMaxGroups keys more. Under the lock.
  template <typename F>
  void ForEachGroupLocked(std::string_view base, const F& f) const {
    f(base);
    std::string key;
    for (const auto& group : groups_) {
      key.assign(base).append(1, ' ').append(group.first);
      f(key);
    }
  }

  // Drops `key`'s lease and slot, moving their values into `gone`.
  void DropLocked(std::string_view key, std::vector<Value>& gone) {
    if (const auto it = cached_.find(key); it != cached_.end()) {
      gone.push_back(std::move(it->second.lease));
      cached_.erase(it);
    }
    if (const auto it = last_.find(key); it != last_.end()) {
      if (most_recent_.load(std::memory_order_relaxed) == &it->second) most_recent_.store(nullptr);
      used_.erase(it->second.used);
      if (Group* group = it->second.group) group->keys.erase(it->first);
      gone.push_back(std::move(it->second.page));
      last_.erase(it);
    }
  }

  // The group `name`, made when it has none; a new group past kMaxGroups first takes the room
  // of the least recently used one (never the most used), whose pages go into `gone`.
  Group& Admit(std::string_view name, std::vector<Value>& gone) {
    if (const auto it = groups_.find(name); it != groups_.end()) return *it->second;
    if (groups_.size() >= kMaxGroups) EvictGroup(gone);
    return *groups_.emplace(std::string(name), std::make_unique<Group>()).first->second;
  }

  void EvictGroup(std::vector<Value>& gone) {
    const auto uses = [](const Groups::iterator& it) {
      return it->second->uses.load(std::memory_order_relaxed);
    };
    const auto used = [](const Groups::iterator& it) {
      return it->second->used.load(std::memory_order_relaxed);
    };
    auto most_used = groups_.begin();
    for (auto it = groups_.begin(); it != groups_.end(); ++it) {
      if (uses(it) > uses(most_used)) most_used = it;
    }
    auto victim = groups_.end();
    for (auto it = groups_.begin(); it != groups_.end(); ++it) {
      if (it != most_used && (victim == groups_.end() || used(it) < used(victim))) victim = it;
    }
    if (victim == groups_.end()) return;
    // Copied first: dropping a key takes it out of its group's keys.
    const std::vector<std::string> keys(victim->second->keys.begin(), victim->second->keys.end());
    for (const std::string& key : keys) DropLocked(key, gone);
    groups_.erase(victim);
  }

  // Drops the least recently used keys while the pages pass the budget, never the page
  // `keep` (the one just stored). The bytes go only once the values in `gone` are released
  // (and the requests holding them let go), so the count is of what dropping will free.
  void EvictLocked(const interfaces::CachedPage* keep, std::vector<Value>& gone) {
    std::int64_t over = upkeep_->Bytes() - upkeep_->MaxBytes();
    // The most recently used key always stays, so that a page larger than the whole budget is
    // kept alone rather than dropped as soon as it is stored.
    while (over > 0 && used_.size() > 1) {
      Slot* oldest = used_.back();
      if (oldest->page.get() == keep) break;
      over -= static_cast<std::int64_t>(oldest->page ? oldest->page->Bytes() : 0);
      const std::string key = *oldest->key;
      DropLocked(key, gone);
      evictions_.fetch_add(1, std::memory_order_relaxed);
    }
  }

  void ForgetBuild(const std::string& key, std::uint64_t generation) {
    std::lock_guard lock(builds_mu_);
    const auto it = builds_.find(key);
    // Only its own entry: a later generation's build may have taken the key meanwhile.
    if (it != builds_.end() && it->second.generation == generation && it->second.flight.expired()) {
      builds_.erase(it);
    }
  }

  const std::shared_ptr<upkeep> upkeep_;
  const std::chrono::milliseconds build_wait_;
  mutable std::shared_mutex mutex_;
  Map<Lease> cached_;  // what Get finds: leases of the pages
  Map<Slot> last_;     // every key held: its last page, cached or flushed since
  Groups groups_;      // the groups with pages (or had: a group stays until its room is taken)
  // The order of use, most recent first; changed under the exclusive lock, or under the shared
  // lock with used_mu_.
  mutable std::list<Slot*> used_;
  mutable std::mutex used_mu_;
  mutable std::atomic<const Slot*> most_recent_{nullptr};
  std::atomic<std::uint64_t> generation_{0};
  std::mutex builds_mu_;
  Map<Build> builds_;  // the builds in progress, under builds_mu_
  // Counted outside the lock, each thread on a cache line of its own.
  mutable platform::metrics::Counter hits_, misses_;
  std::atomic<std::uint64_t> flushes_{0};
  std::atomic<std::uint64_t> partial_flushes_{0};
  mutable std::atomic<std::uint64_t> last_served_{0};
  std::atomic<std::uint64_t> evictions_{0};
  std::atomic<std::uint64_t> builds_led_{0};
  std::atomic<std::uint64_t> shared_builds_{0};
};

void upkeep::Count(std::int64_t bytes) {
  const std::int64_t now = bytes_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  if (bytes < 0 && freed_.fetch_add(-bytes, std::memory_order_relaxed) - bytes >= kTrimAfterBytes &&
      !trim_queued_.exchange(true)) {
    // Freed memory stays with the allocator, which seldom gives it back on its own: it is
    // asked to, off the requests' threads, once enough has been freed.
    freed_.store(0, std::memory_order_relaxed);
    if (!Background([this] {
          trim_queued_.store(false);
          ::malloc_trim(0);
        })) {
      trim_queued_.store(false);
    }
  }
  if (now > max_bytes_ && !evict_queued_.exchange(true)) {
    // A page grew past the budget after it was stored (a compressed form arrived): the cache
    // makes room in the background, never under the page's own lock that counted it.
    if (!Background([this] {
          evict_queued_.store(false);
          owner_.Evict();
        })) {
      evict_queued_.store(false);
    }
  }
}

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
  void Flush(std::span<const std::string>) override {}
  std::shared_ptr<interfaces::PageUpkeep> Upkeep() const override { return nullptr; }
  // Every miss builds for itself: nothing would be shared but the database's load, and a
  // cache that keeps nothing is for seeing every change at once.
  Joined JoinBuild(std::string_view, std::uint64_t) override {
    return {std::make_shared<PageBuild>(PageBuild::Clock::now()), true};
  }

 private:
  mutable platform::metrics::Counter misses_;
  std::atomic<std::uint64_t> flushes_{0};
};

}  // namespace

std::shared_ptr<interfaces::Cache> Init(Options options) {
  return std::make_shared<cache>(options.max_bytes, options.build_wait);
}

std::shared_ptr<interfaces::Cache> InitOff() {
  return std::make_shared<off>();
}

}  // namespace blog::services::cache
