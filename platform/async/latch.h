#pragma once
// A one-shot signal that one thread sets and any number of callers wait for, each up to a
// deadline of its own: a coroutine suspends (its thread goes on serving others), a caller in
// the background context blocks.
//
//   auto done = std::make_shared<platform::async::Latch>();
//   worker.Post([done](const Context& ctx) { ...; done->Set(); });
//   if (!done->WaitUntil(ctx, Clock::now() + 1s)) ...   // not within the second
//
// Any thread may call any member at any time. A coroutine's io_context must be run by one
// thread (as the HTTP server's and the worker's are). A waiting coroutine that is cancelled
// (platform/async/yield.h) stops waiting at once.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/async/context.h"

namespace platform::async {

class Latch {
 public:
  using Clock = std::chrono::steady_clock;

  Latch() = default;
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  // Sets the latch for good and wakes every waiter. Later calls change nothing.
  void Set();
  bool IsSet() const;

  // Waits until the latch is set, `deadline` has passed or the coroutine is cancelled; true
  // when it is set.
  bool WaitUntil(const Context& ctx, Clock::time_point deadline);

  struct Waiter;  // defined in latch.cpp

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;  // background waiters
  bool set_ = false;
  std::vector<std::shared_ptr<Waiter>> waiters_;  // coroutine waiters
};

}  // namespace platform::async
