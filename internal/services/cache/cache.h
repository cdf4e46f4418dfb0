#pragma once
// The process's page cache (see internal/interfaces/cache.h for the contract): one map of
// leases and one of last copies under one readers-writer lock (lookups share it, stores and
// the flush hold it alone), the order of use for the budget, the builds in progress, and two
// background threads at the lowest priority for the pages' best compressed forms, the
// releases a flush leaves and the trims of the allocator.

#include <chrono>
#include <cstddef>
#include <memory>

#include "internal/interfaces/cache.h"

namespace blog::services::cache {

struct Options {
  // The budget of the pages' bytes (PAGE_CACHE_MAX_MB).
  std::size_t max_bytes = std::size_t{256} << 20;
  // How long a request waits for another's build of the page it missed before it builds the
  // page itself: as long as its own reads may take.
  std::chrono::milliseconds build_wait{16'000};
};

// A new, empty cache at generation 0. Cannot fail (without background threads, when the
// system refuses them, pages keep their fast compressed forms).
std::shared_ptr<interfaces::Cache> Init(Options options = {});

// A cache that keeps nothing (PAGE_CACHE=off): every lookup misses, every store is refused, so
// every public page is built from the database, each miss by itself. Its statistics count the
// misses and flushes.
std::shared_ptr<interfaces::Cache> InitOff();

}  // namespace blog::services::cache
