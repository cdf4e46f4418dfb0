/*
 * Gives each thread a fixed slot on its first call; the 33rd gets slot 0 again.
 */
#include "platform/metrics/counter.h"

namespace platform::metrics {

std::size_t ThreadShard() {
  static std::atomic<std::size_t> next{0};
  thread_local const std::size_t shard = next.fetch_add(1, std::memory_order_relaxed) % kShards;
  return shard;
}

}  // namespace platform::metrics
