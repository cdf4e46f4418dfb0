// The worker: a private io_context run by one thread, one coroutine that takes jobs from a
// mutex-guarded queue, and a timer the coroutine sleeps on between jobs. Post and Stop wake it
// by cancelling that timer from the worker's own thread (through the io_context), so the
// timer is only ever touched there. The tick is a timer handler of the same loop, so it runs
// whenever the coroutine is suspended, in a job's network wait as well as between jobs.
#include "platform/async/worker.h"

#include "platform/async/unwound.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/async/coroutine_stack.h"
#include "platform/async/yield.h"

namespace platform::async {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// Virtual; pages are touched on use. A TLS handshake needs a few dozen kilobytes.
constexpr std::size_t kStackBytes = 512 * 1024;

}  // namespace

struct Worker::Impl {
  explicit Impl(Options o) : options(std::move(o)) {}

  void Loop(const asio::yield_context& yield);
  void RunJob(Job& job, const Context& ctx);
  void ScheduleTick();
  // Wakes the coroutine if it sleeps between jobs.
  void Wake() {
    asio::post(io, [this] { wake.cancel(); });
  }

  const Options options;
  // Emitted at the stop limit, on the worker thread. Declared before the io_context, whose
  // coroutine is connected to it, so that it outlives the coroutine.
  asio::cancellation_signal cancel;
  asio::io_context io{1};
  asio::steady_timer wake{io};        // worker thread only
  asio::steady_timer tick_timer{io};  // worker thread only
  bool ticking = false;               // worker thread only, once started
  std::uintptr_t stack_bottom = 0;    // of the coroutine's stack, for ForgetUnwoundFrames
  std::thread thread;

  std::mutex mu;  // guards what follows
  std::condition_variable finished_cv;
  std::deque<Job> jobs;
  bool stopping = false;  // Post refuses; the loop ends once the queue is empty
  bool stop_called = false;
  bool finished = false;  // the loop has ended
};

namespace {

struct IgnoreResult {
  void operator()(std::exception_ptr) const {}
};

}  // namespace

void Worker::Impl::RunJob(Job& job, const Context& ctx) {
  try {
    job(ctx);
  } catch (const boost::context::detail::forced_unwind&) {
    throw;         // the coroutine is being torn down: keep unwinding
  } catch (...) {  // NOLINT(bugprone-empty-catch): a failing job is the job's own business
  }
  job = nullptr;  // what the job holds goes now, on this thread
  // Between jobs everything below this frame is dead, the frames a failed job unwound too.
  ForgetUnwoundFrames(stack_bottom);
}

void Worker::Impl::ScheduleTick() {
  tick_timer.expires_after(options.tick_every);
  tick_timer.async_wait([this](const boost::system::error_code& ec) {
    if (ec || !ticking) return;
    try {
      options.tick();
    } catch (...) {  // NOLINT(bugprone-empty-catch): a failing tick is skipped, the next runs
    }
    ScheduleTick();
  });
}

void Worker::Impl::Loop(const asio::yield_context& yield) {
  const Context ctx = FromYield(yield);
  for (;;) {
    Job job;
    {
      std::lock_guard lock(mu);
      if (!jobs.empty()) {
        job = std::move(jobs.front());
        jobs.pop_front();
      } else if (stopping) {
        break;
      }
    }
    if (job) {
      RunJob(job, ctx);
      continue;  // look at the queue again before sleeping
    }
    // Sleeps until Post or Stop wakes it (the wait is then cancelled).
    wake.expires_at(Clock::time_point::max());
    boost::system::error_code ec;
    wake.async_wait(yield[ec]);
  }
  // The tick must not keep the event loop running.
  ticking = false;
  tick_timer.cancel();
  {
    std::lock_guard lock(mu);
    finished = true;
  }
  finished_cv.notify_all();
}

error::Result<std::unique_ptr<Worker>> Worker::Start(Options options) {
  if (options.capacity == 0) options.capacity = 1;
  auto impl = std::make_unique<Impl>(std::move(options));
  Impl* raw = impl.get();
  // The coroutine and the thread refer to the Impl, which outlives both: Stop (also run by
  // the destructor) ends the coroutine and joins the thread.
  asio::spawn(
      raw->io, std::allocator_arg, CoroutineStack(kStackBytes, &raw->stack_bottom),
      [raw](asio::yield_context yield) { raw->Loop(yield); },
      asio::bind_cancellation_slot(raw->cancel.slot(), IgnoreResult{}));
  if (raw->options.tick) {
    raw->ticking = true;
    raw->ScheduleTick();
  }
  try {
    raw->thread = std::thread([raw] {
      try {
        raw->io.run();
      } catch (...) {  // NOLINT(bugprone-empty-catch): ours do not throw; nothing is left to do
      }
      // However the loop ended, a Stop waiting for it must not wait longer.
      {
        std::lock_guard lock(raw->mu);
        raw->finished = true;
      }
      raw->finished_cv.notify_all();
    });
  } catch (const std::system_error& e) {
    return error::Fail(std::string("worker: cannot start a thread: ") + e.what());
  }
  return std::unique_ptr<Worker>(new Worker(std::move(impl)));
}

Worker::Worker(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Worker::~Worker() {
  Stop(std::chrono::milliseconds(0));
}

bool Worker::Post(Job job) {
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->stopping || impl_->jobs.size() >= impl_->options.capacity) return false;
    impl_->jobs.push_back(std::move(job));
  }
  impl_->Wake();
  return true;
}

std::size_t Worker::Stop(std::chrono::milliseconds limit) {
  Impl& impl = *impl_;
  std::deque<Job> dropped;
  {
    std::unique_lock lock(impl.mu);
    if (impl.stop_called) return 0;
    impl.stop_called = true;
    impl.stopping = true;
  }
  impl.Wake();
  {
    std::unique_lock lock(impl.mu);
    if (!impl.finished_cv.wait_for(lock, limit, [&] { return impl.finished; })) {
      dropped.swap(impl.jobs);
      lock.unlock();
      // The running job's waits end with operation_aborted; the loop then finds the queue
      // empty and ends.
      asio::post(impl.io, [&impl] { impl.cancel.emit(asio::cancellation_type::terminal); });
    }
  }
  if (impl.thread.joinable()) impl.thread.join();
  return dropped.size();
}

}  // namespace platform::async
