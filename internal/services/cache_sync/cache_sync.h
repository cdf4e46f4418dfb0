#pragma once
// The page caches' coherence across instances on one database (interfaces::CacheSync): the
// announcement sent inside each write's transaction, and the listener on a connection of its
// own that empties this instance's cache when another instance announces a change.
//
// Log lines (a successful start prints none):
//   "page cache: not listening for other instances' changes (REASON); pages are kept at most
//    N s until it is back"                   once per outage, when it begins, after another
//                                            instance has been heard; before that:
//   "page cache: not listening for other instances' changes (REASON); no other instance has
//    been heard, so pages are kept until it is back"
//   "page cache: listening for other instances' changes again"    when it ends

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/interfaces/cache.h"
#include "internal/interfaces/cache_sync.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/media_library.h"
#include "platform/error/error.h"
#include "platform/pg/db.h"

namespace blog::services::cache_sync {

// The channel every instance announces on and listens to.
inline constexpr std::string_view kChannel = "quorvale_page_cache";

struct Options {
  std::string channel = std::string(kChannel);
  // The library whose cached copy of a file another instance removed is dropped (null: none).
  std::shared_ptr<const interfaces::MediaLibrary> media{};
  // The listener's pauses between attempts, doubling from the first to the most.
  std::chrono::milliseconds backoff_first{100};
  std::chrono::milliseconds backoff_most{5000};
};

// Starts listening (the first attempt is made before it returns; a failed one is retried in
// the background) with the connection settings of `env` (services/db: ConnString) and its
// CACHE_UNSYNCED_MAX_AGE and DB_CONNECT_TIMEOUT; announcements go through `db`, the pool the
// repositories share; `cache` is the cache it empties. Errors: the system refusing a thread. Called
// once, at start-up.
platform::error::Result<std::shared_ptr<interfaces::CacheSync>> Init(
    const std::shared_ptr<const interfaces::Env>& env, std::shared_ptr<interfaces::Cache> cache,
    std::shared_ptr<platform::pg::DB> db, Options options = {});

// A new random instance id: 16 hexadecimal digits.
std::string NewInstanceID();

// The payload of an announcement, and the sender's id read back from one (empty for a
// payload that is not ours: it empties the cache all the same).
std::string Payload(std::string_view instance_id, std::int64_t count);
std::string_view SenderOf(std::string_view payload);
// The payload of a removed file's announcement ("ID COUNT media HASH"), and the file's hash
// read back from a payload (empty for any other).
std::string MediaPayload(std::string_view instance_id, std::int64_t count, std::string_view hash);
std::string_view RemovedMediaOf(std::string_view payload);
// The payload of a gone page's announcement ("ID COUNT page BASE"), and the page's key base
// read back from a payload (empty for any other).
std::string GonePagePayload(std::string_view instance_id, std::int64_t count,
                            std::string_view base);
std::string_view GonePageOf(std::string_view payload);
// The payload of a change to the pages under `keys` alone ("ID COUNT pages KEY..."; each key
// with blanks, "%" and control bytes as %XX), and the keys read back from a payload (nullopt
// for any other; an instance that does not know the form empties its whole cache).
std::string PagesPayload(std::string_view instance_id, std::int64_t count,
                         std::span<const std::string> keys);
std::optional<std::vector<std::string>> PagesOf(std::string_view payload);

}  // namespace blog::services::cache_sync
