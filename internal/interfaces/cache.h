#pragma once
// The page cache: render maps of public pages kept in memory until the next flush.
//
// Values are shared, never copied: a stored page (internal/interfaces/cached_page.h: its
// unchangeable render map and the answers made from it) is held by shared pointer, so the
// handler that stored it and every request that finds it use the very same map and bytes; it
// is released when its last holder lets go, also after a flush.
// There is no expiry, no size limit and no eviction; keys are used exactly as given (letter
// case counts).
//
// Generations close the race between a page built from data read before a flush and stored
// after it: a handler notes Generation() before it reads the database and hands that number
// to Set, which drops the store when FlushAll ran in between.
//
//   const auto seen = cache.Generation();
//   ... read the repositories, build `page` ...
//   cache.Set(key, page, seen);
//
// Every operation is safe to call from any thread at any time; none blocks on I/O.

#include <cstdint>
#include <memory>
#include <string_view>

namespace blog::interfaces {

class CachedPage;

class Cache {
 public:
  using Value = std::shared_ptr<const CachedPage>;

  virtual ~Cache() = default;

  // The value stored under `key`, or null when there is none.
  virtual Value Get(std::string_view key) const = 0;

  // The current generation; FlushAll advances it. Note it before reading what a stored value
  // is built from.
  virtual std::uint64_t Generation() const = 0;

  // Stores `value` under `key`, replacing an earlier value, unless the cache was flushed
  // since `generation_seen` was noted (or `value` is null); then nothing changes. Returns
  // whether the value was stored.
  virtual bool Set(std::string_view key, Value value, std::uint64_t generation_seen) = 0;

  // Empties the whole cache and advances the generation. Values handed out before stay valid
  // for their holders.
  virtual void FlushAll() = 0;

  // Figures for the metrics: lookups that found a value and that did not (counted by Get,
  // without a shared counter on the request path), flushes, and what the cache holds now:
  // its entries and the bytes of the answers kept beside them (CachedPage::Bytes).
  struct Stats {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::uint64_t flushes = 0;
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
  };
  virtual Stats GetStats() const = 0;
};

}  // namespace blog::interfaces
