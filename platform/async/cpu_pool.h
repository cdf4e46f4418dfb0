#pragma once
// Threads for CPU work that must not run on an I/O thread (a compression at the best level, a
// large release of memory): a few threads at the lowest priority and a bounded queue of jobs.
// Jobs are plain functions that run to their end; they must not block on the network.
//
//   auto pool = platform::async::CpuPool::Start({.threads = 2, .capacity = 64});
//   if (!(*pool)->Post([page] { page->Compress(); })) ...   // full: try again later
//
// Any thread may call Post at any time; the pool must outlive every call. Destroying the pool
// drops the jobs still waiting and waits for the running ones to end (a job that destroys its
// own pool is not waited for: its thread ends once the job returns).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/error/error.h"

namespace platform::async {

class CpuPool {
 public:
  using Job = std::function<void()>;

  struct Options {
    std::size_t threads = 2;    // at least 1
    std::size_t capacity = 64;  // jobs that may wait, besides the running ones; at least 1
  };

  // Starts the threads, each at nice 19 (the process's priority when the system refuses).
  // Error: "cpu pool: cannot start a thread: ..." when the system refuses one.
  static error::Result<std::unique_ptr<CpuPool>> Start(Options options);
  ~CpuPool();
  CpuPool(const CpuPool&) = delete;
  CpuPool& operator=(const CpuPool&) = delete;

  // Queues `job` and returns at once: true, or false (the job destroyed unrun) when
  // `capacity` jobs wait already. An exception escaping a job is swallowed.
  bool Post(Job job);

  // Jobs waiting now, not counting the running ones.
  std::size_t Waiting() const;

 private:
  // What the threads share with the pool; each thread holds it, so that one whose job
  // destroyed the pool can still finish.
  struct State {
    std::size_t capacity = 1;
    std::mutex mu;
    std::condition_variable ready;
    std::deque<Job> queue;  // under mu
    bool stop = false;      // under mu
  };
  CpuPool() = default;
  static void Loop(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<std::thread> threads_;
};

}  // namespace platform::async
