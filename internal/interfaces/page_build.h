#pragma once
// One build of a cached page shared by the requests that missed it at the same time
// (Cache::JoinBuild): the first builds, the others wait for what it built.

#include <memory>
#include <mutex>
#include <optional>

#include "platform/async/context.h"
#include "platform/async/latch.h"
#include "platform/error/error.h"

namespace blog::interfaces {

class CachedPage;

// One build of one page in one generation, shared by the requests that missed it at once.
// Made by Cache::JoinBuild; any thread may call any member.
class PageBuild {
 public:
  using Value = std::shared_ptr<const CachedPage>;
  using Clock = platform::async::Latch::Clock;

  // A build that its waiters wait for until `deadline` at most: as long as the leader's own
  // reads may take, so that no waiter waits longer than its own build would.
  explicit PageBuild(Clock::time_point deadline) : deadline_(deadline) {}
  PageBuild(const PageBuild&) = delete;
  PageBuild& operator=(const PageBuild&) = delete;

  // For the leader, once: the page it built, or the error its build ended with (page null).
  // Wakes every waiter.
  void Finish(Value page, std::optional<platform::error::Error> error);
  // For the leader whose build ended without an outcome worth sharing (its client went
  // away): the waiters build for themselves. Also what the leader's guard does when it is
  // destroyed before Finish.
  void Abandon();

  enum class Outcome {
    kBuilt,      // Page() is the leader's page
    kFailed,     // Error() is the leader's error
    kAbandoned,  // the leader gave up: build for yourself
    kTimedOut,   // not finished by the deadline: build for yourself
    kCancelled,  // the waiter's own coroutine was cancelled (its client went away)
  };
  // For a waiter: waits (suspending a coroutine) until the leader finishes, the build's
  // deadline passes or `ctx` is cancelled.
  Outcome Wait(const platform::async::Context& ctx);
  // Whether the build has its outcome (or was abandoned).
  bool Done() const { return done_.IsSet(); }
  const Value& Page() const { return page_; }
  const std::optional<platform::error::Error>& Error() const { return error_; }

 private:
  const Clock::time_point deadline_;
  platform::async::Latch done_;
  std::mutex mu_;  // guards the outcome until done_ is set; read-only after
  Value page_;
  std::optional<platform::error::Error> error_;
  bool abandoned_ = false;
};

}  // namespace blog::interfaces
