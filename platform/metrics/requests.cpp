/*
 * Counts requests per route, by status class and duration, from many threads at once. Record finds
 * or adds the route's Slot and bumps atomic counters in the shard ThreadShard picks; Snapshot sums
 * the shards into plain figures. Known routes are found without a lock, while additions are made
 * under add_mu_. Slots stay in place until the destructor, so a pointer from Find holds for the
 * life of the object.
 */
#include "platform/metrics/requests.h"

#include <algorithm>

namespace platform::metrics {

namespace {

// 204 gives 204 / 100 - 1 = 1, the "2xx" place in ClassName. Anything outside 100 to 599 goes to
// 5, "other".
std::size_t ClassOf(int status) {
  return status >= 100 && status < 600 ? static_cast<std::size_t>(status / 100 - 1) : 5;
}

// lower_bound finds the first bound not below the value, so a duration equal to a bound falls in
// that bound's bucket. Above the last bound the index is the extra bucket.
std::size_t BucketOf(double seconds) {
  const auto& b = RequestMetrics::kBounds;
  return static_cast<std::size_t>(std::lower_bound(b.begin(), b.end(), seconds) - b.begin());
}

}  // namespace

// Name and key never change after construction, so readers may compare them without a lock; just
// the counters move.
struct RequestMetrics::Slot {
  explicit Slot(std::string_view n) : name(n), key(n.data()) {}

  // One thread's counts, on cache lines of their own.
  struct alignas(64) Shard {
    std::array<std::atomic<std::uint64_t>, 6> by_class{};
    std::array<std::atomic<std::uint64_t>, kBounds.size() + 1> buckets{};
    std::atomic<std::uint64_t> nanoseconds{0};
  };

  const std::string name;
  const char* const key;  // where the name was first seen: the same label comes back there
  std::array<Shard, kShards> shards{};
};

RequestMetrics::RequestMetrics() = default;

RequestMetrics::~RequestMetrics() {
  // No other thread may still use the object here: a Slot found by Record would vanish under it.
  for (auto& s : slots_) delete s.load(std::memory_order_relaxed);
}

RequestMetrics::Slot* RequestMetrics::Find(std::string_view route) {
  // Pairs with the release store at the end of Find: whoever sees the new count also sees the
  // slots below it, so relaxed loads suffice for them.
  const std::size_t used = used_.load(std::memory_order_acquire);
  // Labels come from the route table or from literals, so the text is found where it was
  // found before: a first pass compares only the names that lie there.
  for (std::size_t i = 0; i < used; ++i) {
    Slot* s = slots_[i].load(std::memory_order_relaxed);
    if (s->key == route.data() && s->name == route) return s;
  }
  // The same text may lie at another address, so compare by content before taking the route for a
  // new one.
  for (std::size_t i = 0; i < used; ++i) {
    Slot* s = slots_[i].load(std::memory_order_relaxed);
    if (s->name == route) return s;
  }
  std::lock_guard lock(add_mu_);
  const std::size_t now_used = used_.load(std::memory_order_relaxed);
  // Another thread may have added this route before the lock was taken. Just the slots that came
  // since the first look need checking.
  for (std::size_t i = used; i < now_used; ++i) {
    Slot* s = slots_[i].load(std::memory_order_relaxed);
    if (s->name == route) return s;
  }
  // The table is full: further routes share one slot past the counted ones. used_ does not cover
  // it, so it is published by its own release store.
  if (now_used == kMostRoutes) {
    Slot* other = slots_[kMostRoutes].load(std::memory_order_relaxed);
    if (other == nullptr) {
      other = new Slot(kOtherRoute);
      slots_[kMostRoutes].store(other, std::memory_order_release);
    }
    return other;
  }
  Slot* added = new Slot(route);
  slots_[now_used].store(added, std::memory_order_relaxed);
  // Last, after the slot is in place; the other way round a reader could load a slot not yet
  // stored.
  used_.store(now_used + 1, std::memory_order_release);
  return added;
}

void RequestMetrics::Record(std::string_view route, int status, std::chrono::nanoseconds duration) {
  Slot::Shard& shard = Find(route)->shards[ThreadShard()];
  // A negative duration counts as 0; cast to unsigned as it is, it would become a huge number.
  const auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(0, duration.count()));
  shard.by_class[ClassOf(status)].fetch_add(1, std::memory_order_relaxed);
  shard.buckets[BucketOf(static_cast<double>(ns) / 1e9)].fetch_add(1, std::memory_order_relaxed);
  shard.nanoseconds.fetch_add(ns, std::memory_order_relaxed);
}

// May run while Record does. The counters are read one by one, so a request in progress can show
// in its class and not yet in its bucket.
std::vector<RequestMetrics::Route> RequestMetrics::Snapshot() const {
  std::vector<Route> routes;
  auto add = [&](const Slot* s) {
    Route r;
    r.name = s->name;
    std::uint64_t ns = 0;
    for (const Slot::Shard& shard : s->shards) {
      for (std::size_t i = 0; i < r.by_class.size(); ++i) {
        r.by_class[i] += shard.by_class[i].load(std::memory_order_relaxed);
      }
      for (std::size_t i = 0; i < r.buckets.size(); ++i) {
        r.buckets[i] += shard.buckets[i].load(std::memory_order_relaxed);
      }
      ns += shard.nanoseconds.load(std::memory_order_relaxed);
    }
    // Summed from the buckets just read, so the count agrees with them even while requests come
    // in.
    for (std::uint64_t n : r.buckets) r.count += n;
    r.seconds = static_cast<double>(ns) / 1e9;
    routes.push_back(std::move(r));
  };
  const std::size_t used = used_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < used; ++i) add(slots_[i].load(std::memory_order_relaxed));
  if (const Slot* other = slots_[kMostRoutes].load(std::memory_order_acquire)) add(other);
  // Sorted by name, so the order does not depend on which route was seen first.
  std::sort(routes.begin(), routes.end(),
            [](const Route& a, const Route& b) { return a.name < b.name; });
  return routes;
}

std::string_view RequestMetrics::ClassName(std::size_t index) {
  static constexpr std::string_view kNames[] = {"1xx", "2xx", "3xx", "4xx", "5xx", "other"};
  return index < std::size(kNames) ? kNames[index] : "other";
}

}  // namespace platform::metrics
