// The server: one io_context per I/O thread, the listener handing connections out,
// a per-thread tick that refreshes the Date text and enforces the time limits, the thread of
// the periodic tasks, and the two ways of stopping.
#include "platform/http/server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/spawn.hpp>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http/cores.h"
#include "platform/http/listener.h"
#include "platform/http/tasks.h"
#include "platform/http/worker.h"

namespace platform::http::detail {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// How long Stop lets cancelled handlers wind down before it stops the I/O threads.
constexpr auto kStopGrace = std::chrono::seconds(1);

// A coroutine's exceptions stop at its edge; the tick and the tasks catch what they can.
struct IgnoreResult {
  void operator()(std::exception_ptr) const {}
};

}  // namespace

struct Server::Impl {
  explicit Impl(std::shared_ptr<const App::State> s) : state(std::move(s)), shared(*state) {}

  void SpawnTick(Worker& w);
  void StartThreads(std::size_t first);
  // Runs `f(worker, index)` on every worker's thread.
  template <typename F>
  void OnEveryWorker(F f) {
    for (std::size_t i = 0; i < workers.size(); ++i) {
      Worker* w = workers[i].get();
      asio::post(w->io, [f, w, i] { f(*w, i); });
    }
  }

  std::shared_ptr<const App::State> state;
  ServerShared shared;
  std::vector<std::unique_ptr<Worker>> workers;
  std::unique_ptr<Listener> listener;
  std::unique_ptr<TaskThread> tasks;
  std::vector<std::thread> threads;
  std::mutex stop_mu;
  bool stopped = false;
  // I/O threads (the caller of Run among them) still in io_context::run.
  std::mutex running_mu;
  std::condition_variable running_cv;
  std::size_t running = 0;

  void RunWorker(Worker& w);
  // Waits up to `grace` for every I/O thread to leave run(); stops the ones that do not.
  void FinishThreads(std::chrono::milliseconds grace);
  std::chrono::milliseconds tick_every{1000};
};

platform::error::Result<std::unique_ptr<Server>> Server::Bind(
    std::shared_ptr<const App::State> state, std::string_view address) {
  auto impl = std::make_unique<Impl>(std::move(state));
  impl->tasks = std::make_unique<TaskThread>(impl->state->tasks);
  const Config& config = impl->state->config;
  // More I/O threads than cores only queue for them, and a thread waiting for a core holds up
  // every connection it serves: the tail of the latency grows with the queue.
  const std::size_t n =
      static_cast<std::size_t>(config.threads > 0 ? config.threads : UsableCores());
  for (std::size_t i = 0; i < n; ++i)
    impl->workers.push_back(std::make_unique<Worker>(impl->shared));

  auto listener = Listener::Bind(address, impl->workers, impl->shared, config.reuse_port);
  if (!listener) return platform::error::Fail(listener.error());
  impl->listener = std::move(*listener);
  impl->shared.cap = ConnectionRoom(config.limits.max_connections);

  // The tick refreshes the Date text each second and checks deadlines; short time limits
  // (tests) make it run more often.
  const Limits& l = config.limits;
  auto shortest = std::min({l.read_timeout, l.idle_timeout, l.write_timeout});
  impl->tick_every =
      std::clamp(shortest / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));

  for (auto& w : impl->workers) {
    w->RefreshDate();
    impl->SpawnTick(*w);
  }
  impl->listener->Spawn();
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

void Server::Impl::SpawnTick(Worker& w) {
  asio::spawn(
      w.io,
      [this, &w](asio::yield_context yield) {
        for (;;) {
          error_code ec;
          w.tick.expires_after(tick_every);
          w.tick.async_wait(yield[ec]);
          if (w.stopping) return;
          w.RefreshDate();
          w.ExpireDeadlines(Clock::now());
          w.kept.Sweep(w.date_second);
        }
      },
      IgnoreResult{});
}

void Server::Impl::RunWorker(Worker& w) {
  w.io.run();
  std::lock_guard lock(running_mu);
  --running;
  running_cv.notify_all();
}

void Server::Impl::StartThreads(std::size_t first) {
  tasks->Start();
  {
    std::lock_guard lock(running_mu);
    running += workers.size() - first;
  }
  for (std::size_t i = first; i < workers.size(); ++i) {
    threads.emplace_back([this, w = workers[i].get()] { RunWorker(*w); });
  }
}

void Server::Impl::FinishThreads(std::chrono::milliseconds grace) {
  std::unique_lock lock(running_mu);
  if (!running_cv.wait_for(lock, grace, [&] { return running == 0; })) {
    // A handler that does not end when cancelled (it waits on something that ignores the
    // cancellation) must not hold the stop forever: its thread leaves run() with the wait
    // still pending, and the coroutine is destroyed with the server.
    for (auto& w : workers) w->io.stop();
  }
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
  Stop();
}

void Server::Run() {
  {
    std::lock_guard lock(impl_->running_mu);
    ++impl_->running;
  }
  impl_->StartThreads(1);
  impl_->RunWorker(*impl_->workers[0]);
  Stop();
}

void Server::StartBackground() {
  impl_->StartThreads(0);
}

void Server::Stop() {
  std::lock_guard lock(impl_->stop_mu);
  if (impl_->stopped) return;
  impl_->stopped = true;
  Listener* listener = impl_->listener.get();
  impl_->OnEveryWorker([listener](Worker& w, std::size_t i) {
    w.stopping = true;
    listener->Close(i);
    w.tick.cancel();
    w.CloseAll();
    w.guard.reset();
  });
  impl_->tasks->Stop();
  impl_->FinishThreads(kStopGrace);
  for (std::thread& t : impl_->threads) {
    if (t.get_id() != std::this_thread::get_id()) t.join();
  }
  impl_->threads.clear();
}

App::ShutdownReport Server::Shutdown(std::chrono::milliseconds drain) {
  App::ShutdownReport report;
  {
    std::lock_guard lock(impl_->stop_mu);
    if (impl_->stopped) return report;
  }
  const auto deadline = Clock::now() + drain;
  ServerShared& shared = impl_->shared;
  shared.draining.store(true, std::memory_order_release);
  Listener* listener = impl_->listener.get();
  // Nothing new is taken; what waits for a request has nothing to finish.
  impl_->OnEveryWorker([listener](Worker& w, std::size_t i) {
    listener->Close(i);
    w.CloseIdle();
  });
  if (!shared.WaitUntilNoneOpen(deadline)) {
    report.cut_off = shared.open.load(std::memory_order_acquire);
  }
  Stop();
  return report;
}

int Server::Port() const {
  return impl_->listener->Port();
}

std::size_t Server::BytesWaitingToBeSent() const {
  return impl_->shared.sending.Waiting();
}

}  // namespace platform::http::detail
