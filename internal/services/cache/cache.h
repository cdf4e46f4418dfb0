#pragma once
// The process's page cache (see internal/interfaces/cache.h for the contract): one map under
// one readers-writer lock; lookups share the lock, stores and the flush hold it alone.

#include <memory>

#include "internal/interfaces/cache.h"

namespace blog::services::cache {

// A new, empty cache at generation 0. Cannot fail.
std::shared_ptr<interfaces::Cache> Init();

}  // namespace blog::services::cache
