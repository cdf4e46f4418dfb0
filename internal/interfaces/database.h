#pragma once
// The database handle as the process's owner sees it, beside the repositories that use it:
// whether it answers (the readiness check), its pool's figures (the metrics) and its close
// (the graceful stop).
//
// Made once by the composition root on the pool the repositories share; lives until the
// process ends. Every member may be called from any thread.

#include <chrono>

#include "platform/async/context.h"
#include "platform/pg/stats.h"

namespace blog::interfaces {

class Database {
 public:
  // How soon a pooled connection must answer for the database to count as ready.
  static constexpr std::chrono::seconds kReadyWithin{1};

  virtual ~Database() = default;

  // Whether a pooled connection answers a ping within kReadyWithin. The ping runs on the
  // service's own background worker, one at a time: callers that ask while one is under way,
  // or within half a second after it ended, share its answer, so a flood of questions costs
  // the database one ping at a time. A coroutine caller suspends while it waits (at most
  // kReadyWithin); a cancelled one gets false at once. False once Close has begun.
  virtual bool Ready(const platform::async::Context& ctx) = 0;

  // The pool's figures right now.
  virtual platform::pg::Stats PoolStats() const = 0;

  // The graceful stop's last step for the database: stops the readiness worker (cancelling a
  // ping under way), then closes the pool (platform/pg/db.h: DB::Close). Blocks until both
  // are done; idempotent. From the thread that runs the stop, never from an I/O thread.
  virtual void Close() = 0;
};

}  // namespace blog::interfaces
