#include "internal/interfaces/page_build.h"

#include "platform/async/yield.h"

namespace blog::interfaces {

void PageBuild::Finish(Value page, std::optional<platform::error::Error> error) {
  {
    std::lock_guard lock(mu_);
    if (done_.IsSet()) return;
    page_ = std::move(page);
    error_ = std::move(error);
  }
  done_.Set();
}

void PageBuild::Abandon() {
  {
    std::lock_guard lock(mu_);
    if (done_.IsSet()) return;
    abandoned_ = true;
  }
  done_.Set();
}

PageBuild::Outcome PageBuild::Wait(const platform::async::Context& ctx) {
  if (!done_.WaitUntil(ctx, deadline_)) {
    return platform::async::Cancelled(ctx) ? Outcome::kCancelled : Outcome::kTimedOut;
  }
  // Set after the outcome was written under the lock, so it is read without one.
  if (abandoned_) return Outcome::kAbandoned;
  return page_ ? Outcome::kBuilt : Outcome::kFailed;
}

}  // namespace blog::interfaces
