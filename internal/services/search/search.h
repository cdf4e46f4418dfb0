#pragma once
// The search (see internal/interfaces/search.h) over the reader repository: the reader's
// query made a tsquery of at most kSearchMaxTerms words, a slot among the searches that may
// run at once, the repository's statement under its own time limit, the marks and excerpts
// (made by workers of the search's own, behind the I/O threads, so that a page of long texts
// holds up no other request), and the answers kept per generation of the page cache.

#include <chrono>
#include <cstddef>
#include <memory>

#include "internal/interfaces/cache.h"
#include "internal/interfaces/outcomes.h"
#include "internal/interfaces/reader_repository.h"
#include "internal/interfaces/search.h"

namespace blog::services::search {

struct Options {
  // Searches that may run at once; one more waits `slot_wait` for a place, then is refused
  // with ErrSearchBusy().
  int slots = 4;
  std::chrono::milliseconds slot_wait{250};
  // The longest a search's statement may run; longer: ErrSearchTooComplex().
  std::chrono::milliseconds timeout{1000};
  // Answers kept for repeated queries, at most this many bytes (the least recently used go
  // first); 0 keeps none.
  std::size_t answer_bytes = 4u << 20;
  // Threads that make the excerpts (at nice 10), and how long a search waits for its own;
  // longer (every worker busy): ErrSearchBusy().
  std::size_t workers = 2;
  std::chrono::milliseconds excerpt_wait{5000};
};

// A quarter of a pool of `max_open` connections, at least one; 4 for a pool without a limit
// (max_open <= 0).
int SlotsFor(std::int64_t max_open);

// A search's time limit: `search_ms`, but never longer than every statement's limit of
// `statement_s` seconds (0 or below: none), past which the pool takes the database for silent.
std::chrono::milliseconds TimeoutFor(std::int64_t search_ms, std::int64_t statement_s);

// The search over `reader`, whose answers live as long as `cache`'s generation, with its
// workers started. Error: the workers' "worker: cannot start a thread: ...".
platform::error::Result<std::shared_ptr<interfaces::Search>> Init(
    std::shared_ptr<const interfaces::ReaderRepository> reader,
    std::shared_ptr<const interfaces::Cache> cache, Options options = {});

}  // namespace blog::services::search
