/*
 * Spreads jobs over a fixed set of single-thread workers, starting each search at the next one in
 * turn. Both entry points wrap the job so that its thread lowers its own priority first, then
 * offer it to the queues. The waiting one also wraps it in a latch set after the job returns, and
 * sleeps on that latch until the deadline.
 */
#include "platform/async/pool.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "platform/async/yield.h"

namespace platform::async {

const error::Error ErrWorkersFull("workers: every queue is full");
const error::Error ErrWorkersLate("workers: no end in time");
const error::Error ErrWorkersCancelled("workers: cancelled");

error::Result<std::unique_ptr<WorkerPool>> WorkerPool::Start(Options options) {
  std::vector<std::unique_ptr<Worker>> workers;
  for (std::size_t i = 0; i < std::max<std::size_t>(options.workers, 1); ++i) {
    auto worker = Worker::Start({.capacity = std::max<std::size_t>(options.queue, 1)});
    // Returning here destroys the workers already started.
    if (!worker) return error::Fail(worker.error());
    workers.push_back(std::move(*worker));
  }
  return std::unique_ptr<WorkerPool>(new WorkerPool(options, std::move(workers)));
}

namespace {

// `job`, run at the workers' nice value: each worker thread takes it with its first job, so
// that the scheduler gives the I/O threads the cores first.
Worker::Job Niced(Worker::Job job, int nice) {
  return [job = std::move(job), nice](const Context& worker) {
    // One flag per worker thread, so the system call is tried once, even if it is refused.
    thread_local bool niced = false;
    if (!niced && nice > 0) {
      setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
    }
    niced = true;
    job(worker);
  };
}

}  // namespace

bool WorkerPool::PostToAny(const Worker::Job& run) const {
  // With 3 workers and a counter at 4, the order tried is 1, 2, 0. A refusal leaves the const
  // `run` intact for the next.
  const std::size_t first = next_.fetch_add(1, std::memory_order_relaxed);
  for (std::size_t i = 0; i < workers_.size(); ++i) {
    if (workers_[(first + i) % workers_.size()]->Post(run)) return true;
  }
  return false;
}

bool WorkerPool::Post(Worker::Job job) const {
  return PostToAny(Niced(std::move(job), options_.nice));
}

error::Status WorkerPool::Run(const Context& ctx, Worker::Job job,
                              Latch::Clock::time_point deadline) const {
  // Shared with the job, which may set it after this call has given up.
  auto done = std::make_shared<Latch>();
  auto run = [job = std::move(job), done](const Context& worker) {
    job(worker);
    done->Set();
  };
  if (!PostToAny(Niced(std::move(run), options_.nice))) {
    return error::Fail(ErrWorkersFull);
  }
  if (!done->WaitUntil(ctx, deadline)) {
    // A false wait means either cause; only the context tells them apart.
    if (Cancelled(ctx)) return error::Fail(ErrWorkersCancelled);
    return error::Fail(ErrWorkersLate);
  }
  return {};
}

}  // namespace platform::async
