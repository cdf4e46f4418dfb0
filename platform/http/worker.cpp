/*
 * Keeps track of open connections so that they can be timed out, evicted and drained. Connections
 * waiting for a request form a linked list through their own fields; they join at the tail, so the
 * head has waited longest, and a change of head is published in an atomic for other threads. The
 * count of open connections wakes the graceful stop when it falls to zero.
 */
#include "platform/http/worker.h"

#include "platform/http/connection.h"
#include "platform/http/http_date.h"

namespace platform::http::detail {

ServerShared::ServerShared(const App::State& state)
    : app(state),
      limits(state.config.limits),
      budget(state.config.limits.bodies_total_bytes),
      sending(state.config.limits.sending_total_bytes, state.config.limits.large_answer_bytes),
      cap(state.config.limits.max_connections) {}

void ServerShared::ConnectionEnded() {
  // fetch_sub returns the count before the subtraction, so 1 means that this was the last one.
  if (open.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
      draining.load(std::memory_order_acquire)) {
    // Under the lock, so that a waiter between its check and its wait cannot miss this.
    std::lock_guard lock(mu_);
    none_open_.notify_all();
  }
}

bool ServerShared::WaitUntilNoneOpen(Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return none_open_.wait_until(lock, deadline,
                               [&] { return open.load(std::memory_order_acquire) == 0; });
}

void Worker::RefreshDate() {
  const std::time_t now = std::time(nullptr);
  if (now != date_second) {
    date_second = now;
    date = FormatHTTPDate(now);
  }
}

void Worker::ExpireDeadlines(Clock::time_point now) {
  // The next pointer is read after the call, so ExpireAt must leave the connection allocated and
  // linked.
  for (Connection* c = connections; c; c = c->next_) c->ExpireAt(now);
}

// The connection must not be on the list already: its links are overwritten.
void Worker::JoinIdle(Connection& c) {
  c.idle_ = true;
  c.idle_since_ = Clock::now();
  c.idle_prev_ = idle_tail;
  c.idle_next_ = nullptr;
  if (idle_tail) {
    idle_tail->idle_next_ = &c;
  } else {
    idle_head = &c;
  }
  idle_tail = &c;
  if (idle_head == &c) PublishOldestIdle();
}

void Worker::LeaveIdle(Connection& c) {
  if (!c.idle_) return;
  c.idle_ = false;
  const bool was_head = idle_head == &c;
  if (c.idle_prev_) c.idle_prev_->idle_next_ = c.idle_next_;
  if (c.idle_next_) c.idle_next_->idle_prev_ = c.idle_prev_;
  if (idle_head == &c) idle_head = c.idle_next_;
  if (idle_tail == &c) idle_tail = c.idle_prev_;
  c.idle_prev_ = c.idle_next_ = nullptr;
  if (was_head) PublishOldestIdle();
}

void Worker::PublishOldestIdle() {
  // The floor of 1 keeps a real time apart from 0, which says that none waits.
  const std::int64_t since =
      idle_head ? std::max<std::int64_t>(1, idle_head->idle_since_.time_since_epoch().count()) : 0;
  oldest_idle.store(since, std::memory_order_relaxed);
}

void Worker::EvictOldestIdle() {
  if (Connection* c = idle_head) {
    LeaveIdle(*c);  // at once, so that the next eviction picks another
    c->Close();
  }
}

void Worker::CloseIdle() {
  // LeaveIdle moves the head on, which is what ends this loop.
  while (Connection* c = idle_head) {
    LeaveIdle(*c);
    c->Close();
  }
}

void Worker::CloseAll() {
  for (Connection* c = connections; c; c = c->next_) c->Close();
}

}  // namespace platform::http::detail
