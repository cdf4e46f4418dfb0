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
    if (!worker) return error::Fail(worker.error());
    workers.push_back(std::move(*worker));
  }
  return std::unique_ptr<WorkerPool>(new WorkerPool(options, std::move(workers)));
}

error::Status WorkerPool::Run(const Context& ctx, Worker::Job job,
                              Latch::Clock::time_point deadline) const {
  auto done = std::make_shared<Latch>();
  const int nice = options_.nice;
  auto run = [job = std::move(job), done, nice](const Context& worker) {
    // Each worker thread takes its nice value with its first job: the scheduler then gives
    // the I/O threads the cores first.
    thread_local bool niced = false;
    if (!niced && nice > 0) {
      setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
    }
    niced = true;
    job(worker);
    done->Set();
  };
  const std::size_t first = next_.fetch_add(1, std::memory_order_relaxed);
  bool posted = false;
  for (std::size_t i = 0; i < workers_.size() && !posted; ++i) {
    posted = workers_[(first + i) % workers_.size()]->Post(run);
  }
  if (!posted) return error::Fail(ErrWorkersFull);
  if (!done->WaitUntil(ctx, deadline)) {
    if (Cancelled(ctx)) return error::Fail(ErrWorkersCancelled);
    return error::Fail(ErrWorkersLate);
  }
  return {};
}

}  // namespace platform::async
