#include "platform/http/tasks.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace platform::http::detail {

using Clock = std::chrono::steady_clock;

void TaskThread::Start() {
  if (tasks_.empty() || thread_.joinable()) return;
  thread_ = std::thread([this] { Loop(); });
}

void TaskThread::Stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TaskThread::Loop() {
  // The lowest priority (nice 19) for this thread alone: on cores the I/O threads keep busy,
  // a long task (reading /proc/net/tcp on a host with many sockets takes tens of ms) gets
  // only what they leave instead of an equal share, so it does not lengthen requests. When
  // the system refuses, the tasks run at the process's priority.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
  std::vector<Clock::time_point> due;
  due.reserve(tasks_.size());
  for (const Task& t : tasks_) due.push_back(Clock::now() + t.first);
  std::unique_lock lock(mu_);
  while (!stop_) {
    const auto next = std::min_element(due.begin(), due.end());
    if (wake_.wait_until(lock, *next, [&] { return stop_; })) return;
    if (Clock::now() < *next) continue;
    const std::size_t i = static_cast<std::size_t>(next - due.begin());
    lock.unlock();
    try {
      tasks_[i].second();
    } catch (...) {  // NOLINT(bugprone-empty-catch): a failing round is skipped, the next runs
    }
    due[i] = Clock::now() + tasks_[i].first;
    lock.lock();
  }
}

}  // namespace platform::http::detail
