#pragma once
// Keeps the page caches of several instances on one database coherent.
//
// A write that empties this instance's cache announces it, inside the write's own
// transaction, on a PostgreSQL channel (payload: this instance's id and a count of its
// announcements), so a write that is rolled back tells nobody. Every instance listens on that
// channel on a connection of its own, outside the pool, and empties its cache on each
// announcement of another instance. When that connection is lost the instance tries again
// with growing pauses and empties its cache once it listens again (what was said meanwhile is
// lost). While it is down, an instance that has heard another one empties its cache every
// `max age` (CACHE_UNSYNCED_MAX_AGE), so no page is kept longer than that after the listener
// stopped vouching for it; an instance that never heard another is alone as far as it can
// tell, and keeps its pages (through a database outage, too) until it listens again.
//
// A change whose pages are known (an article's body alone) is announced with their keys
// (page_keys.h): the other instances empty just those (Cache::Flush).
//
// The removal of an uploaded file is announced the same way, naming the file: the other
// instances drop their cached copies of it, and keep their pages. So is a page that no longer
// exists (a deleted article's), naming its key: the others empty their caches and forget the
// page's last copies, so that no outage brings it back there either.
//
// Made once by the composition root after the database; lives until the process ends.
// Every member may be called from any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::interfaces {

class CacheSync {
 public:
  struct Stats {
    bool listening = false;
    std::int64_t reconnects = 0;  // times it listened again after being down
    std::int64_t announced = 0;   // announcements this instance sent (not all committed)
    std::int64_t heard = 0;       // announcements of other instances received (and flushed for)
    std::int64_t unsynced_flushes = 0;  // flushes because the listener was down or back
    std::int64_t unsynced_kept = 0;     // times `max age` passed with the listener down and the
                                        // cache was kept, no other instance having been heard
  };

  virtual ~CacheSync() = default;

  // Sends the announcement inside the transaction that `in` carries (interfaces::Transactor),
  // so that it is delivered if and only if that transaction commits. Errors: the database's,
  // ErrUnavailable(), ErrCancelled(); the transaction then fails and is rolled back.
  virtual platform::error::Status Announce(const platform::async::Context& in) = 0;

  // Announce for a change that touched only the pages under `keys` (page_keys.h, without the
  // Host's group): the other instances empty just those. Errors as Announce.
  virtual platform::error::Status AnnouncePages(const platform::async::Context& in,
                                                std::span<const std::string> keys) = 0;

  // Sends, inside the transaction that `in` carries, that the uploaded file `hash` was removed,
  // so that every other instance drops its cached copy once that transaction commits (the
  // pages stay: no page shows a file that can be removed). Errors as Announce.
  virtual platform::error::Status AnnounceMediaRemoved(const platform::async::Context& in,
                                                       std::string_view hash) = 0;

  // Sends, inside the transaction that `in` carries, that the page kept under `base` (for every
  // host: Cache::ForgetEverywhere) no longer exists, so that every other instance empties its
  // cache and forgets that page's last copies once the transaction commits. `base` is at most
  // a few thousand bytes (a NOTIFY payload holds 8000). Errors as Announce.
  virtual platform::error::Status AnnouncePageGone(const platform::async::Context& in,
                                                   std::string_view base) = 0;

  // This instance's id: random, made at start, sent with every announcement.
  virtual const std::string& InstanceID() const = 0;

  virtual Stats GetStats() const = 0;

  // The graceful stop's step for the listener: closes its connection and ends its thread.
  // Idempotent; from the thread that runs the stop.
  virtual void Stop() = 0;
};

}  // namespace blog::interfaces
