#pragma once
// A few background workers (worker.h) for work that costs CPU and must not hold up an I/O
// thread: Run hands a job to the next worker with room in its queue and waits for it, so a
// request's coroutine suspends while the job runs elsewhere, and the work waiting is bounded
// by the queues.
//
//   auto pool = platform::async::WorkerPool::Start({.workers = 2, .queue = 8, .nice = 10});
//   auto result = std::make_shared<std::string>();
//   auto done = (*pool)->Run(ctx, [result](const Context&) { *result = Heavy(); },
//                            Latch::Clock::now() + 5s);
//   if (!done) ...   // every queue full, no end in time, or the caller was cancelled
//   if (done.error() == platform::async::ErrWorkersFull) ...   // try again later
//
// A job may still be running, or not have started, when Run gives up on it (the deadline, the
// caller's cancellation): it must keep what it writes alive itself (a shared_ptr it holds).
// Run and Post may be called from any thread, by any number of callers at once. Destroying the
// pool stops its workers: waiting jobs are dropped, a running one is cancelled and waited for.

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/async/context.h"
#include "platform/async/latch.h"
#include "platform/async/worker.h"
#include "platform/error/error.h"

namespace platform::async {

// Run's failures, for callers that answer each differently (compare with ==).
extern const error::Error ErrWorkersFull;       // "workers: every queue is full"
extern const error::Error ErrWorkersLate;       // "workers: no end in time"
extern const error::Error ErrWorkersCancelled;  // "workers: cancelled"

class WorkerPool {
 public:
  struct Options {
    std::size_t workers = 2;  // threads, each running one job at a time (at least 1)
    std::size_t queue = 16;   // jobs that may wait, per worker (at least 1)
    int nice = 0;             // the workers' nice value: above 0, behind the I/O threads
  };

  // Starts the workers. Error: the worker's "worker: cannot start a thread: ...".
  static error::Result<std::unique_ptr<WorkerPool>> Start(Options options);

  // Runs `job` on a worker and waits until it has returned. Errors: ErrWorkersFull (nothing
  // was run), ErrWorkersLate when `deadline` passed first, and ErrWorkersCancelled when the
  // caller's coroutine was (platform/async/yield.h).
  error::Status Run(const Context& ctx, Worker::Job job, Latch::Clock::time_point deadline) const;

  // Queues `job` on a worker with room and returns at once, without waiting for it: false
  // (the job dropped unrun) when every queue is full. For work nobody waits for (a form made
  // ahead of the requests that will want it). A job must not destroy its own pool.
  bool Post(Worker::Job job) const;

 private:
  // Queues `run` on the next worker with room; false when every queue is full.
  bool PostToAny(const Worker::Job& run) const;

  WorkerPool(Options options, std::vector<std::unique_ptr<Worker>> workers)
      : options_(options), workers_(std::move(workers)) {}

  const Options options_;
  std::vector<std::unique_ptr<Worker>> workers_;
  mutable std::atomic<std::size_t> next_{0};
};

}  // namespace platform::async
