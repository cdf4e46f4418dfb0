#pragma once
// Counters that many threads add to at once without sharing a cache line: each thread adds to
// a slot of its own (threads are numbered as they first count, modulo kShards), and a reader
// sums the slots. For figures counted on the request path, where one shared atomic would
// bounce its cache line between the I/O threads on every request.
//
// Any thread may add and read at any time; a read taken while others add sees each slot at
// some moment of its own, so a sum may lag behind the adds made during it, never run ahead.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform::metrics {

inline constexpr std::size_t kShards = 32;

// The slot of the calling thread, in [0, kShards).
std::size_t ThreadShard();

class Counter {
 public:
  void Add(std::uint64_t n = 1) {
    slots_[ThreadShard()].value.fetch_add(n, std::memory_order_relaxed);
  }
  std::uint64_t Value() const {
    std::uint64_t sum = 0;
    for (const Slot& s : slots_) sum += s.value.load(std::memory_order_relaxed);
    return sum;
  }

 private:
  struct alignas(64) Slot {
    std::atomic<std::uint64_t> value{0};
  };
  std::array<Slot, kShards> slots_{};
};

}  // namespace platform::metrics
