#pragma once
// A background worker: one thread of its own that runs queued jobs one at a time, in the
// order they were posted. Each job runs inside the worker's one stackful coroutine and gets
// its coroutine Context, so a job that waits on the network (a mail conversation) suspends on
// the worker's private event loop exactly as a request's coroutine does, and can be cancelled.
//
// The queue is bounded: Post never blocks on the network and never waits for a job; it
// refuses a job when the queue is full or the worker is stopping, and the caller decides what
// a refusal means (count it, log it).
//
//   auto worker = platform::async::Worker::Start({.capacity = 100});
//   if (!(*worker)->Post([msg](const platform::async::Context& ctx) { Send(ctx, msg); })) ...
//   (*worker)->Stop(std::chrono::seconds(30));   // drain for up to 30 s, then cancel
//
// Threads: Post and Stop may be called from any thread, at the same time too, except that a
// job or the tick must not call Stop on its own worker. The worker must outlive every call.
// Jobs and the tick run on the worker's thread only, never two at once, so what only they
// touch needs no lock.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/async/context.h"
#include "platform/error/error.h"

namespace platform::async {

class Worker {
 public:
  // A job: runs once on the worker's thread with the worker coroutine's context. It should
  // check Cancelled (yield.h) and end soon once cancelled; an exception escaping it is
  // swallowed (the worker goes on with the next job).
  using Job = std::function<void(const Context&)>;

  struct Options {
    // Jobs that may wait in the queue, besides the one running. At least 1.
    std::size_t capacity = 100;
    // When set, runs on the worker's thread every `tick_every` (first one period after the
    // start) until the worker ends; also while a job waits on the network, but never in the
    // middle of a job's own code (they share the thread, so a job that blocks the thread
    // holds the tick back). Not run by Stop.
    std::function<void()> tick{};
    std::chrono::milliseconds tick_every{60'000};
  };

  // Starts the worker's thread. Error: "worker: cannot start a thread: ..." when the system
  // refuses one.
  static error::Result<std::unique_ptr<Worker>> Start(Options options);

  // Stop(0): what still waits is dropped and a running job is cancelled.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues `job` behind the others and returns at once. False, and the job is destroyed
  // unrun, when `capacity` jobs already wait or Stop has begun.
  bool Post(Job job);

  // The graceful stop: refuses new jobs at once, then lets the worker run what is queued
  // until the queue is empty or `limit` has passed. At the limit the jobs still waiting are
  // dropped unrun and the running one is cancelled (its waits end with operation_aborted and
  // Cancelled turns true); Stop then waits for that job to return, which a job that honours
  // cancellation does at once. Joins the thread before it returns. Returns the number of
  // jobs dropped unrun. Idempotent: later calls return 0 at once.
  std::size_t Stop(std::chrono::milliseconds limit);

  struct Impl;

 private:
  explicit Worker(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::async
