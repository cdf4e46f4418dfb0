#pragma once
// A fixed number of threads of its own that run CPU-heavy work (decoding and encoding
// pictures) away from the threads that serve requests, with a bounded queue in front of them.
// A caller hands work over and waits for it to be done: a coroutine suspends (its I/O thread
// goes on serving others), the background context blocks.
//
//   auto pool = platform::async::TaskPool::Start({.threads = 2, .capacity = 16});
//   auto made = std::make_shared<Result<Picture>>(Fail("not run"));
//   auto ran = (*pool)->Run(ctx, [made, bytes] { *made = Make(*bytes); }, Clock::now() + 30s);
//   if (!ran) ...  // ErrBusy(): the queue is full; ErrTimedOut(), ErrCancelled(), ErrStopped()
//
// A work must own what it uses (capture shared pointers, not references): when the wait ends
// early (the deadline passed, the caller went away), a work that has not started never does,
// but one that has goes on to its end on the pool's thread after Run has returned. A work
// should therefore bound its own time, by the same deadline.
//
// Threads: Run and Stop may be called from any thread, at the same time too; the pool must
// outlive every call. Work runs on the pool's threads, several at once (one per thread).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/async/context.h"
#include "platform/error/error.h"

namespace platform::async {

class TaskPool {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    // Works run at once. At least 1.
    std::size_t threads = 1;
    // Works that may wait for a thread, besides the running ones. At least 1.
    std::size_t capacity = 16;
  };

  // Errors of Run, each one distinct value (compare with ==).
  static const error::Error& ErrBusy();       // "busy: too much work waiting"
  static const error::Error& ErrTimedOut();   // "the deadline passed before the work was done"
  static const error::Error& ErrCancelled();  // "the caller went away"
  static const error::Error& ErrStopped();    // "stopped: no more work is taken"

  // Starts the threads. Error: "task pool: cannot start a thread: ..." when the system
  // refuses one (the threads started are stopped again).
  static error::Result<std::unique_ptr<TaskPool>> Start(Options options);

  // Stop().
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `work` and waits until it has run; success means it has, and what it wrote is
  // visible to the caller. Fails when `capacity` works wait already (ErrBusy) or the pool is
  // stopping (ErrStopped), and then `work` never runs; when `deadline` passes or the coroutine
  // is cancelled first (ErrTimedOut, ErrCancelled), and then `work` either never runs or is
  // finishing on its own. An exception escaping `work` is swallowed (it counts as run).
  error::Status Run(const Context& ctx, std::function<void()> work, Clock::time_point deadline);

  // Takes no more work, ends the waits of the works that have not started (ErrStopped), lets
  // the running ones finish and joins the threads. Idempotent.
  void Stop();

  // What the pool does now, for the metrics.
  struct Figures {
    std::size_t waiting = 0;
    std::size_t running = 0;
  };
  Figures Now() const;

  struct Impl;

 private:
  explicit TaskPool(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::async
