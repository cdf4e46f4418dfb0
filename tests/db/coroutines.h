#pragma once
// Runs test bodies as stackful coroutines the way the HTTP server does: one io_context per
// thread, each coroutine spawned on one of them.

#include <boost/asio/io_context.hpp>
#include <boost/asio/spawn.hpp>
#include <exception>
#include <functional>
#include <memory>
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

}  // namespace blog::testing
