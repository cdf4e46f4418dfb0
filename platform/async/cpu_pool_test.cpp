// The CPU pool: jobs run on its own threads at the lowest priority, the queue refuses what
// passes its capacity, and destroying the pool drops what still waits.
#include "platform/async/cpu_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform::async {
namespace {

// A gate the pool's threads wait at until the test opens it.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0;
  void Wait() {
    std::unique_lock lock(mu);
    ++waiting;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
  }
  void WaitForWaiters(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return waiting >= n; });
  }
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

TEST(CpuPool, RunsJobsOnItsOwnLowPriorityThreads) {
  auto pool = CpuPool::Start({.threads = 2, .capacity = 4});
  ASSERT_TRUE(pool) << pool.error().Text();
  std::mutex mu;
  std::condition_variable cv;
  int done = 0;
  bool elsewhere = true;
  int priority = 0;
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE((*pool)->Post([&] {
      std::lock_guard lock(mu);
      elsewhere = elsewhere && std::this_thread::get_id() != caller;
      priority = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
      ++done;
      cv.notify_all();
    }));
  }
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return done == 4; });
  EXPECT_TRUE(elsewhere);
  EXPECT_EQ(priority, 19);
}

TEST(CpuPool, RefusesPastItsCapacityAndDropsWhatWaitsWhenDestroyed) {
  Gate gate;
  std::atomic<int> ran{0};
  // Held by the jobs that wait: the pool has dropped them once only the test holds it.
  auto token = std::make_shared<int>(0);
  auto pool = CpuPool::Start({.threads = 1, .capacity = 2});
  ASSERT_TRUE(pool);
  ASSERT_TRUE((*pool)->Post([&] {
    gate.Wait();
    ++ran;
  }));
  gate.WaitForWaiters(1);  // the one thread is busy: what comes now waits
  EXPECT_TRUE((*pool)->Post([&ran, token] { ++ran; }));
  EXPECT_TRUE((*pool)->Post([&ran, token] { ++ran; }));
  EXPECT_FALSE((*pool)->Post([&ran, token] { ++ran; }))
      << "a third waiting job passes the capacity";
  EXPECT_EQ((*pool)->Waiting(), 2u);
  // The destructor drops the two that wait, then waits for the running one to end.
  std::thread opener([&] {
    while (token.use_count() > 1) std::this_thread::yield();
    gate.Open();
  });
  pool->reset();
  opener.join();
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace platform::async
