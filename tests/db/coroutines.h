#pragma once
// Runs test bodies as stackful coroutines the way the HTTP server does: one io_context per
// thread, each coroutine spawned on one of them.

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/spawn.hpp>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/async/yield.h"

namespace blog::testing {

// Spawns `count` coroutines, the i-th on io_context i % threads, in order of i, and runs
// every io_context on its own thread until all coroutines are done. Exceptions escaping a
// coroutine are rethrown here.
inline void RunCoroutines(int threads, int count,
                          const std::function<void(const platform::async::Context&, int)>& body) {
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts;
  for (int t = 0; t < threads; ++t) contexts.push_back(std::make_unique<boost::asio::io_context>());
  std::exception_ptr failure;
  std::mutex mu;
  for (int i = 0; i < count; ++i) {
    boost::asio::spawn(
        *contexts[static_cast<std::size_t>(i % threads)],
        [&body, i](boost::asio::yield_context yield) {
          body(platform::async::FromYield(yield), i);
        },
        [&](std::exception_ptr e) {
          std::lock_guard lock(mu);
          if (e && !failure) failure = e;
        });
  }
  std::vector<std::thread> runners;
  for (auto& c : contexts) runners.emplace_back([&c] { c->run(); });
  for (auto& r : runners) r.join();
  if (failure) std::rethrow_exception(failure);
}

// One coroutine on an io_context and thread of its own, spawned with the slot of a
// cancellation signal, the way the HTTP server spawns a connection's coroutine. Starts at
// once; the destructor waits for it to end.
class CancellableCoroutine {
 public:
  explicit CancellableCoroutine(std::function<void(const platform::async::Context&)> body) {
    boost::asio::spawn(
        io_,
        [this, body = std::move(body)](boost::asio::yield_context yield) {
          body(platform::async::FromYield(yield));
          done_ = true;
        },
        boost::asio::bind_cancellation_slot(signal_.slot(), [this](std::exception_ptr e) {
          if (e) failure_ = e;
        }));
    thread_ = std::thread([this] { io_.run(); });
  }
  ~CancellableCoroutine() {
    work_.reset();
    if (thread_.joinable()) thread_.join();
  }

  // Emits the terminal cancellation on the coroutine's own thread, as its owner does when
  // the client goes away, and returns once it has been emitted.
  void Emit() {
    std::promise<void> emitted;
    boost::asio::post(io_, [&] {
      signal_.emit(boost::asio::cancellation_type::terminal);
      emitted.set_value();
    });
    emitted.get_future().wait();
  }

  // Waits for the coroutine to end; rethrows what escaped it.
  void Join() {
    work_.reset();
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }
  bool Done() const { return done_; }

 private:
  boost::asio::io_context io_;
  // Keeps the io_context running until Join, so that Emit works whatever the coroutine does.
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{
      io_.get_executor()};
  boost::asio::cancellation_signal signal_;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::exception_ptr failure_;
};

}  // namespace blog::testing
