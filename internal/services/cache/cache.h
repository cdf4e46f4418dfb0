#pragma once
// The process's page cache (see internal/interfaces/cache.h for the contract): one map under
// one readers-writer lock; lookups share the lock, stores and the flush hold it alone.

#include <memory>

#include "internal/interfaces/cache.h"

namespace blog::services::cache {

// A new, empty cache at generation 0. Cannot fail.
std::shared_ptr<interfaces::Cache> Init();

// A cache that keeps nothing (PAGE_CACHE=off): every lookup misses, every store is refused, so
// every public page is built from the database. Its statistics count the misses and flushes.
std::shared_ptr<interfaces::Cache> InitOff();

}  // namespace blog::services::cache
