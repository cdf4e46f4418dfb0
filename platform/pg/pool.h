#pragma once
// Internal: the connection pool behind DB. Thread-safe; one mutex guards its state and is
// never held while waiting on the network or across a coroutine suspension.
//
// Callers that find every connection busy at the open limit wait in arrival order: a
// coroutine suspends and is resumed on its own executor, a background caller blocks on a
// condition variable. A returned connection goes straight to the first waiter; when a
// connection is dropped instead, the first waiter gets its slot and opens a fresh one itself.
// A wait ends with ErrPoolTimeout once the wait limit has passed, and with ErrCancelled as
// soon as the waiting coroutine is cancelled.
//
// Two helper threads, each started when first needed: the cleaner closes idle connections
// that grew too old and ends the waits of coroutines whose time is up; the canceller takes
// connections that came back with a statement still running (its caller was cancelled) or
// with a transaction open, has the statement cancelled on the server (a blocking call),
// reads what is left and rolls back, and only then gives them back (or closes them).
//
// Close ends the pool: idle connections are closed (libpq sends Terminate, so the server
// ends their sessions at once), waiting callers fail with ErrPoolClosed, a clean under way is
// cut short (its connection closed), both helper threads are stopped and joined, and every
// later Get fails at once with ErrPoolClosed. Connections in use at that moment are closed as
// they come back. No step waits on the server, so Close ends whatever the server does.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
  Format format = Format::kText;
};

// What a waiting caller is given.
struct Handoff {
  enum Kind { kConn, kOpen, kTimeout, kCancelled, kClosed };
  Kind kind = kOpen;
  Conn* conn = nullptr;  // with kConn
};

class Pool {
 public:
  explicit Pool(std::string conninfo);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // A connection for the caller alone: an idle one that is still healthy (unless `fresh`: one
  // just killed under the caller may have company among them), a new one, or, at the open
  // limit, the next one given back. Errors: those of opening a connection,
  // ErrPoolTimeout, ErrCancelled, ErrPoolClosed. A coroutine that waits for a connection may find
  // `next` (if given) already sent on it; its next Query on the connection must then be that
  // statement.
  platform::error::Result<std::unique_ptr<Conn>> Get(const platform::async::Context& ctx,
                                                     const Statement* next = nullptr,
                                                     bool fresh = false);
  // Gives a connection back. A lost or too old one, or one with `discard`, is closed; one
  // that needs cleaning goes to the canceller first.
  void Put(std::unique_ptr<Conn> conn, bool discard = false);

  void SetMaxOpenConns(int n);
  void SetMaxIdleConns(int n);
  void SetConnMaxLifetime(std::chrono::nanoseconds d);
  void SetConnMaxIdleTime(std::chrono::nanoseconds d);
  void SetWaitTimeout(std::chrono::nanoseconds d);
  void SetConnectTimeout(std::chrono::nanoseconds d);
  void SetStatementTimeout(std::chrono::milliseconds d);
  void SetTimeZone(std::string zone);
  // See DB::SetAgeingClock; null: the steady clock.
  void SetAgeingClock(std::function<Clock::time_point()> now);
  Stats GetStats() const;

  // Closes the pool (see above). Blocks until the helper threads have ended, which takes no
  // wait on the server. Idempotent; any thread but the pool's own helpers.
  void Close();

  struct Waiter;  // defined in pool.cpp
  // Ends the wait of `w` with kCancelled if it is still queued. For the cancellation handler
  // of a waiting coroutine, on that coroutine's thread.
  void CancelWaiter(Waiter* w);

  // With a statement limit, how much longer the server may stay silent before a caller gives
  // its connection up (Conn's answer_within).
  static constexpr std::chrono::milliseconds kAnswerMargin{2000};
  // How long the canceller may spend on one connection before it closes it instead.
  static constexpr std::chrono::seconds kCleanBudget{10};
  // Connections queued for the canceller beyond this are closed instead.
  static constexpr std::size_t kMaxDirty = 64;

 private:
  platform::error::Result<std::unique_ptr<Conn>> Open(const platform::async::Context& ctx);
  // Waits for a connection (or the right to open one), the wait limit or a cancellation.
  // Returns unlocked.
  Handoff Wait(const platform::async::Context& ctx, const Statement* next,
               std::unique_lock<std::mutex>& lock);
  // Called with the lock held after a connection was closed or never opened: lets the
  // first waiter open one in its place.
  void FreeSlotLocked();
  std::unique_ptr<Conn> TakeIdleLocked();  // precondition: !idle_.empty()
  // Gives `conn` (nullptr: the right to open one) to the first waiter. Hand may release
  // `lock` before it resumes a coroutine; HandLocked keeps the lock held throughout.
  void HandLocked(Conn* conn);
  void Hand(Conn* conn, std::unique_lock<std::mutex>& lock);
  // Resumes `w`, already taken out of the queue, with `h`; may release `lock` as Hand does
  // (a lock that does not own the mutex means it is held by the caller and stays held).
  void Complete(Waiter* w, Handoff h, std::unique_lock<std::mutex>& lock);
  // The time connections age by (ageing_clock_, or the steady clock).
  Clock::time_point AgeNowLocked() const;
  bool TooOldLocked(const Conn& conn, Clock::time_point now) const;
  bool IdleTooLongLocked(const Conn& conn, Clock::time_point now) const;
  // Moves idle connections beyond the idle limit into `out`, to be closed unlocked.
  void TrimIdleLocked(std::vector<std::unique_ptr<Conn>>& out);
  void ExpireWaitersLocked(Clock::time_point now);
  void StartCleanerLocked();
  void CleanerLoop();
  void CancellerLoop();
  ConnectParams ParamsLocked() const;

  const std::string conninfo_;
  const std::string base_options_;  // the connection string's own "options" (or PGOPTIONS)
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<Conn>> idle_;  // most recently returned last
  std::deque<Waiter*> waiters_;
  int open_ = 0;
  int max_open_ = 0;
  int max_idle_ = 2;
  std::chrono::nanoseconds max_lifetime_{0};
  std::chrono::nanoseconds max_idle_time_{0};
  std::chrono::nanoseconds wait_timeout_{0};
  std::chrono::milliseconds connect_timeout_{0};
  std::chrono::milliseconds statement_timeout_{0};
  std::string time_zone_;  // empty: the server's
  std::function<Clock::time_point()> ageing_clock_;
  Stats counts_;  // the counters part of Stats

  std::thread cleaner_;
  std::condition_variable cleaner_cv_;
  // When the cleaner wakes next; the minimum while it is awake (it looks at every waiter
  // before it sleeps again). A waiter whose deadline comes sooner wakes it.
  Clock::time_point cleaner_wake_ = Clock::time_point::max();
  std::thread canceller_;
  std::condition_variable canceller_cv_;
  std::deque<std::unique_ptr<Conn>> dirty_;
  Interrupt interrupt_;  // fired by Close: the canceller's waits end at once
  bool stop_ = false;    // the helper threads end
  bool closed_ = false;  // Close has begun: nothing is handed out or kept any more
  std::mutex close_mu_;  // one Close at a time, so a second one returns only once it is done
};

}  // namespace platform::pg::detail
