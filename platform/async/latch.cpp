// The latch: a waiting coroutine sleeps on a timer of its own executor until its deadline;
// Set wakes it by cancelling that timer through the executor, so the timer is only ever
// touched on the coroutine's thread.
#include "platform/async/latch.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/async/yield.h"

namespace platform::async {

namespace asio = boost::asio;

struct Latch::Waiter {
  asio::any_io_executor executor;
  asio::steady_timer* timer;
  // Cleared by the coroutine before its timer goes away. Read and written on the coroutine's
  // thread only: a wake posted by Set runs there too.
  bool alive = true;
};

void Latch::Set() {
  std::vector<std::shared_ptr<Waiter>> waking;
  {
    std::lock_guard lock(mu_);
    if (set_) return;
    set_ = true;
    waking.swap(waiters_);
  }
  cv_.notify_all();
  for (auto& w : waking) {
    auto executor = w->executor;
    asio::post(executor, [w = std::move(w)] {
      if (w->alive) w->timer->cancel();
    });
  }
}

bool Latch::IsSet() const {
  std::lock_guard lock(mu_);
  return set_;
}

bool Latch::WaitUntil(const Context& ctx, Clock::time_point deadline) {
  if (ctx.IsBackground()) {
    std::unique_lock lock(mu_);
    return cv_.wait_until(lock, deadline, [&] { return set_; });
  }
  if (Cancelled(ctx)) return IsSet();
  const asio::yield_context& yield = YieldOf(ctx);
  asio::steady_timer timer(yield.get_executor());
  timer.expires_at(deadline);
  auto waiter = std::make_shared<Waiter>(Waiter{yield.get_executor(), &timer});
  {
    std::lock_guard lock(mu_);
    if (set_) return true;
    waiters_.push_back(waiter);
  }
  boost::system::error_code ec;
  timer.async_wait(yield[ec]);  // ends at the deadline, on Set, or on a cancellation
  waiter->alive = false;
  std::lock_guard lock(mu_);
  std::erase(waiters_, waiter);
  return set_;
}

}  // namespace platform::async
