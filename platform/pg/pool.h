#pragma once
// Internal: the connection pool behind DB. Thread-safe; one mutex guards its state and is
// never held while waiting on the network or across a coroutine suspension.
//
// Callers that find every connection busy at the open limit wait in arrival order: a
// coroutine suspends and is resumed on its own executor, a background caller blocks on a
// condition variable. A returned connection goes straight to the first waiter; when a
// connection is dropped instead, the first waiter gets its slot and opens a fresh one itself.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/async/context.h"
#include "platform/error/error.h"
#include "platform/pg/conn.h"
#include "platform/pg/stats.h"

namespace platform::pg::detail {

// A statement a caller is about to run, so that a connection handed to it while it waits can
// carry the statement already sent (Conn::SendEarly).
struct Statement {
  std::string_view sql;
  std::span<const Arg> args;
};

class Pool {
 public:
  explicit Pool(std::string conninfo) : conninfo_(std::move(conninfo)) {}
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // A connection for the caller alone: an idle one that is still healthy, a new one, or,
  // at the open limit, the next one given back. Errors are those of opening a connection.
  // A coroutine that waits for a connection may find `next` (if given) already sent on it;
  // its next Query on the connection must then be that statement.
  platform::error::Result<std::unique_ptr<Conn>> Get(const platform::async::Context& ctx,
                                                     const Statement* next = nullptr);
  // Gives a connection back. A lost or too old one, or one with `discard`, is closed.
  void Put(std::unique_ptr<Conn> conn, bool discard = false);

  void SetMaxOpenConns(int n);
  void SetMaxIdleConns(int n);
  void SetConnMaxLifetime(std::chrono::nanoseconds d);
  void SetConnMaxIdleTime(std::chrono::nanoseconds d);
  Stats GetStats() const;

  struct Waiter;  // defined in pool.cpp

 private:
  platform::error::Result<std::unique_ptr<Conn>> Open(const platform::async::Context& ctx);
  // Waits for a connection (or, given nullptr, the right to open one). Returns unlocked.
  std::unique_ptr<Conn> Wait(const platform::async::Context& ctx, const Statement* next,
                             std::unique_lock<std::mutex>& lock);
  // Called with the lock held after a connection was closed or never opened: lets the
  // first waiter open one in its place.
  void FreeSlotLocked();
  std::unique_ptr<Conn> TakeIdleLocked();  // precondition: !idle_.empty()
  // Gives `conn` (nullptr: the right to open one) to the first waiter. Hand may release
  // `lock` before it resumes a coroutine; HandLocked keeps the lock held throughout.
  void HandLocked(Conn* conn);
  void Hand(Conn* conn, std::unique_lock<std::mutex>& lock);
  bool TooOldLocked(const Conn& conn, Clock::time_point now) const;
  bool IdleTooLongLocked(const Conn& conn, Clock::time_point now) const;
  // Moves idle connections beyond the idle limit into `out`, to be closed unlocked.
  void TrimIdleLocked(std::vector<std::unique_ptr<Conn>>& out);
  void StartCleanerLocked();
  void CleanerLoop();

  const std::string conninfo_;
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<Conn>> idle_;  // most recently returned last
  std::deque<Waiter*> waiters_;
  int open_ = 0;
  int max_open_ = 0;
  int max_idle_ = 2;
  std::chrono::nanoseconds max_lifetime_{0};
  std::chrono::nanoseconds max_idle_time_{0};
  Stats counts_;  // the counters part of Stats

  std::thread cleaner_;
  std::condition_variable cleaner_cv_;
  bool stop_ = false;
};

}  // namespace platform::pg::detail
