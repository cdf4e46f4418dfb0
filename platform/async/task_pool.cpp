// The task pool: threads that take works from one mutex-guarded queue. Each work carries a
// latch its caller waits on and a flag the caller raises when it stops waiting; a thread that
// takes a work whose caller has gone (or whose deadline has passed) drops it unrun.
#include "platform/async/task_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/async/latch.h"
#include "platform/async/yield.h"

namespace platform::async {

namespace {

// What became of a work; written by the pool before it sets the work's latch.
enum class Outcome : int { kPending, kRan, kDropped };

struct Ticket {
  std::function<void()> work;
  Latch done;
  std::atomic<Outcome> outcome{Outcome::kPending};
  std::atomic<bool> abandoned{false};  // the caller has stopped waiting
  TaskPool::Clock::time_point deadline;
};

}  // namespace

struct TaskPool::Impl {
  explicit Impl(Options o) : options(o) {}

  void Loop();
  // Ends `ticket` with `outcome` and wakes its caller.
  static void Finish(Ticket& ticket, Outcome outcome) {
    ticket.outcome.store(outcome, std::memory_order_relaxed);
    ticket.done.Set();
  }

  const Options options;
  std::vector<std::thread> threads;

  mutable std::mutex mu;  // guards what follows
  std::condition_variable wake;
  std::deque<std::shared_ptr<Ticket>> queue;
  std::size_t running = 0;
  bool stopping = false;
};

void TaskPool::Impl::Loop() {
  std::unique_lock lock(mu);
  for (;;) {
    wake.wait(lock, [&] { return stopping || !queue.empty(); });
    if (queue.empty()) return;  // stopping, and the waiting works were dropped by Stop
    std::shared_ptr<Ticket> ticket = std::move(queue.front());
    queue.pop_front();
    if (ticket->abandoned.load() || Clock::now() >= ticket->deadline) {
      Finish(*ticket, Outcome::kDropped);
      continue;
    }
    ++running;
    lock.unlock();
    try {
      ticket->work();
    } catch (...) {
      // Counted as run: the work owns its result, and made none.
    }
    ticket->work = nullptr;  // what it holds goes now, on this thread
    Finish(*ticket, Outcome::kRan);
    lock.lock();
    --running;
  }
}

const error::Error& TaskPool::ErrBusy() {
  static const error::Error error("busy: too much work waiting");
  return error;
}

const error::Error& TaskPool::ErrTimedOut() {
  static const error::Error error("the deadline passed before the work was done");
  return error;
}

const error::Error& TaskPool::ErrCancelled() {
  static const error::Error error("the caller went away");
  return error;
}

const error::Error& TaskPool::ErrStopped() {
  static const error::Error error("stopped: no more work is taken");
  return error;
}

error::Result<std::unique_ptr<TaskPool>> TaskPool::Start(Options options) {
  options.threads = std::max<std::size_t>(options.threads, 1);
  options.capacity = std::max<std::size_t>(options.capacity, 1);
  auto impl = std::make_unique<Impl>(options);
  Impl* raw = impl.get();
  std::unique_ptr<TaskPool> pool(new TaskPool(std::move(impl)));
  try {
    for (std::size_t i = 0; i < options.threads; ++i) {
      raw->threads.emplace_back([raw] { raw->Loop(); });
    }
  } catch (const std::system_error& e) {
    pool->Stop();
    return error::Fail(std::string("task pool: cannot start a thread: ") + e.what());
  }
  return pool;
}

TaskPool::TaskPool(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TaskPool::~TaskPool() {
  Stop();
}

error::Status TaskPool::Run(const Context& ctx, std::function<void()> work,
                            Clock::time_point deadline) {
  auto ticket = std::make_shared<Ticket>();
  ticket->work = std::move(work);
  ticket->deadline = deadline;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->stopping) return error::Fail(ErrStopped());
    if (impl_->queue.size() >= impl_->options.capacity) return error::Fail(ErrBusy());
    impl_->queue.push_back(ticket);
  }
  impl_->wake.notify_one();
  if (!ticket->done.WaitUntil(ctx, deadline)) {
    ticket->abandoned.store(true);
    return error::Fail(Cancelled(ctx) ? ErrCancelled() : ErrTimedOut());
  }
  if (ticket->outcome.load(std::memory_order_relaxed) == Outcome::kRan) return {};
  std::lock_guard lock(impl_->mu);
  return error::Fail(impl_->stopping ? ErrStopped() : ErrTimedOut());
}

void TaskPool::Stop() {
  std::deque<std::shared_ptr<Ticket>> dropped;
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
    dropped.swap(impl_->queue);
  }
  impl_->wake.notify_all();
  for (auto& ticket : dropped) Impl::Finish(*ticket, Outcome::kDropped);
  for (std::thread& thread : impl_->threads) {
    if (thread.joinable()) thread.join();
  }
}

TaskPool::Figures TaskPool::Now() const {
  std::lock_guard lock(impl_->mu);
  return {.waiting = impl_->queue.size(), .running = impl_->running};
}

}  // namespace platform::async
