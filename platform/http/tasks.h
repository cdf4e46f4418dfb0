#pragma once
// The thread that runs the tasks of App::Every, beside the I/O threads: a task that takes
// long (reading a large /proc file on a busy host) holds no request up. Private to
// platform/http.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform::http::detail {

class TaskThread {
 public:
  using Task = std::pair<std::chrono::milliseconds, std::function<void()>>;

  // `tasks` must outlive the thread.
  explicit TaskThread(const std::vector<Task>& tasks) : tasks_(tasks) {}
  ~TaskThread() { Stop(); }
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  // Starts the thread (nothing when there are no tasks): each task runs first one interval
  // from now, then every interval after its last run ended; one task at a time; a task that
  // throws is skipped for that round. Once. The thread runs at the lowest priority (nice
  // 19), so on a saturated server a task's run stretches rather than delaying requests.
  void Start();
  // Ends the thread: a task running is let finish, none starts after. Any thread but the
  // task thread; idempotent.
  void Stop();

 private:
  void Loop();

  const std::vector<Task>& tasks_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace platform::http::detail
