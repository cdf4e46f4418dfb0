#pragma once
// The page cache: render maps of public pages kept in memory until the next flush.
//
// Values are shared, never copied: a stored page (internal/interfaces/cached_page.h: its
// unchangeable render map and the answers made from it) is held by shared pointer, so the
// handler that stored it and every request that finds it use the very same map and bytes; it
// is released when its last holder lets go, also after a flush.
// There is no expiry; keys are used exactly as given (letter case counts). The cache holds at
// most its byte budget: every page counts what it holds (cached_page.h), and when the pages
// pass the budget the least recently used keys (their cached page and last copy) are dropped
// until they fit. A flush gives nothing back by itself (the last copies stay); memory freed by
// replaced and dropped pages is handed back to the system from a background thread.
//
// Groups: a key with a blank in it belongs to the group named by what follows its last blank
// (the pages made for one Host: "all-preview-articles blog.example"); a key without one
// belongs to none. The cache keeps the pages of at most kMaxGroups groups: storing under a
// new group when that many have pages first drops every page of the group used least
// recently (cached pages and last copies alike), never the one used most, so a stream of
// made-up groups keeps neither growing the cache nor the group in real use out of it. Keys
// without a group are never dropped so.
//
// Last copies: a flush empties what Get finds, but the cache keeps the last value stored under
// each key (Last) until a new one replaces it or Forget (or ForgetEverywhere) drops it, so that a
// page which cannot be built again because the database cannot be reached is answered from the copy
// it replaced (services/handler/cached_page.h). A key is thus in one of three states: cached (Get
// and Last give the same page), flushed (only Last gives it), or absent. The last copies are the
// only pages the cache holds after a flush; its bytes (Stats) count every page held, cached or not,
// and a budget on them would drop last copies like cached pages.
//
// Get gives the page through a lease of the cached state: the pointer's ownership ends with
// the flush (once the requests that hold it let go), while the page itself may live on as a
// last copy. That is what a request hands the server as the owner of an answer it keeps
// (platform/http/kept_response.h), so that no kept answer outlives the flush; the value that
// Last gives must never be handed out so.
//
// Generations close the race between a page built from data read before a flush and stored
// after it: a handler notes Generation() before it reads the database and hands that number
// to Set, which drops the store when FlushAll ran in between.
//
//   const auto seen = cache.Generation();
//   ... read the repositories, build `page` ...
//   cache.Set(key, page, seen);
//
// One build per key and generation: concurrent misses of one page share one build. The first
// caller of JoinBuild leads and builds; the others wait for its outcome (PageBuild) and
// answer with the page it built, or fail with its error:
//
//   auto build = cache.JoinBuild(key, seen);
//   if (build.leads) { ... build `page` ...; build.flight->Finish(page, error); }
//   else if (build.flight->Wait(ctx) == PageBuild::Outcome::kBuilt) ... build.flight->Page()
//
// Every operation is safe to call from any thread at any time; none blocks on I/O.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "internal/interfaces/page_build.h"

namespace blog::interfaces {

class CachedPage;
class PageUpkeep;

class Cache {
 public:
  using Value = std::shared_ptr<const CachedPage>;

  virtual ~Cache() = default;

  // The most groups whose pages are kept at once.
  static constexpr std::size_t kMaxGroups = 16;

  // The value stored under `key`, or null when there is none (also after a flush). Its
  // ownership is the lease described above.
  virtual Value Get(std::string_view key) const = 0;

  // The last value stored under `key`, cached or flushed since; null when none was stored or
  // it was forgotten. Counted in Stats::last_served when found.
  virtual Value Last(std::string_view key) const = 0;

  // Drops what is kept under `key`, cached or last copy: its page no longer exists.
  virtual void Forget(std::string_view key) = 0;

  // Forget for `base` and for `base` in every group (`base`, a blank, the group's name): a
  // page gone for every host, such as a deleted article's.
  virtual void ForgetEverywhere(std::string_view base) = 0;

  // The current generation; FlushAll and Flush advance it. Note it before reading what a stored
  // value is built from.
  virtual std::uint64_t Generation() const = 0;

  // Stores `value` under `key`, replacing an earlier value (and its last copy), unless the
  // cache was flushed since `generation_seen` was noted (or `value` is null); then nothing
  // changes. Returns whether the value was stored.
  virtual bool Set(std::string_view key, Value value, std::uint64_t generation_seen) = 0;

  // Empties the whole cache, but for the last copies, and advances the generation: one swap,
  // whatever the number of entries. Values handed out before stay valid for their holders.
  virtual void FlushAll() = 0;

  // Empties what is cached under each of `keys`, and under each of them in every group (the
  // page made for each Host), the last copies kept; and advances the generation as FlushAll
  // does, so that no build that read before stores its page, and what is kept per generation
  // elsewhere (the search's answers) goes too. For a change whose pages are known: it costs
  // the keys and the groups, not the cache.
  virtual void Flush(std::span<const std::string> keys) = 0;

  // Where the pages of this cache count their bytes and make their best compressed forms
  // (cached_page.h); a page built for the cache is made with it. Null for a cache that keeps
  // nothing.
  virtual std::shared_ptr<PageUpkeep> Upkeep() const = 0;

  // The build of `key` in generation `generation` (noted before the build's reads): a new
  // one that the caller leads, or the one in progress, which the caller waits for. The build
  // is forgotten once it is finished or abandoned; a later miss starts a new one.
  struct Joined {
    std::shared_ptr<PageBuild> flight;
    bool leads = false;
  };
  virtual Joined JoinBuild(std::string_view key, std::uint64_t generation) = 0;

  // Figures for the metrics: lookups that found a value and that did not (counted by Get,
  // without a shared counter on the request path), flushes, last copies found by Last, and
  // what the cache holds now: its cached entries, the last copies of flushed ones, and the
  // bytes of all of them.
  struct Stats {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::uint64_t flushes = 0;          // FlushAll
    std::uint64_t partial_flushes = 0;  // Flush of some keys
    std::uint64_t last_served = 0;
    std::uint64_t entries = 0;
    std::uint64_t last_copies = 0;
    std::uint64_t groups = 0;  // groups with pages kept
    // Every byte the pages made for this cache hold now, cached, last copies, and pages still
    // held by requests or waiting to be released (CachedPage::Bytes).
    std::uint64_t bytes = 0;
    std::uint64_t max_bytes = 0;      // the budget
    std::uint64_t evictions = 0;      // keys dropped to stay within the budget
    std::uint64_t builds = 0;         // builds led (JoinBuild)
    std::uint64_t shared_builds = 0;  // misses answered by another request's build
  };
  virtual Stats GetStats() const = 0;
};

// The key of an article's page before a host is added to it (services/handler/origin.h):
// "article" and the article's URL as stored.
inline std::string ArticlePageBase(std::string_view url) {
  return "article" + std::string(url);
}

}  // namespace blog::interfaces
