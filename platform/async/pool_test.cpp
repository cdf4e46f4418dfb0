#include "platform/async/pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <latch>
#include <thread>

namespace platform::async {
namespace {

using namespace std::chrono_literals;

Latch::Clock::time_point Later() {
  return Latch::Clock::now() + 60s;
}

TEST(WorkerPool, RunsAJobElsewhereAndWaitsForIt) {
  auto pool = WorkerPool::Start({.workers = 2, .queue = 1, .nice = 10});
  ASSERT_TRUE(pool) << pool.error().Text();
  auto seen = std::make_shared<std::pair<std::thread::id, int>>();
  ASSERT_TRUE((*pool)->Run(
      Context::Background(),
      [seen](const Context&) {
        *seen = {std::this_thread::get_id(),
                 getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)))};
      },
      Later()));
  EXPECT_NE(seen->first, std::this_thread::get_id());
  EXPECT_EQ(seen->second, 10) << "the worker runs behind the other threads";
}

TEST(WorkerPool, ADeadlineEndsTheWaitAndFullQueuesRefuse) {
  auto pool = WorkerPool::Start({.workers = 1, .queue = 1});
  ASSERT_TRUE(pool) << pool.error().Text();
  std::latch started(1), release(1);
  auto running = std::async(std::launch::async, [&] {
    return (*pool)->Run(
        Context::Background(),
        [&](const Context&) {
          started.count_down();
          release.wait();
        },
        Later());
  });
  started.wait();
  // A job that cannot start before its deadline: the caller stops waiting, the job stays queued
  // and runs later.
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto late = (*pool)->Run(
      Context::Background(), [ran](const Context&) { *ran = true; }, Latch::Clock::now() + 1ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), ErrWorkersLate);
  EXPECT_EQ(late.error().Text(), "workers: no end in time");
  // One running, one waiting: no room for a third, and nothing of it runs.
  auto third = std::make_shared<std::atomic<bool>>(false);
  auto refused = (*pool)->Run(
      Context::Background(), [third](const Context&) { *third = true; }, Later());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ErrWorkersFull);
  EXPECT_EQ(refused.error().Text(), "workers: every queue is full");
  release.count_down();
  EXPECT_TRUE(running.get());
  // The late job runs once the first is done; the queue has room again after it.
  while (!*ran) std::this_thread::yield();
  ASSERT_TRUE((*pool)->Run(
      Context::Background(), [](const Context&) {}, Later()));
  EXPECT_FALSE(*third);
}

// Post returns at once: the job runs later on a worker, at the workers' nice value; with every
// queue full it is refused and never runs.
TEST(WorkerPool, PostQueuesWithoutWaitingAndRefusesWhenFull) {
  auto pool = WorkerPool::Start({.workers = 1, .queue = 1, .nice = 10});
  ASSERT_TRUE(pool) << pool.error().Text();
  std::latch started(1), release(1), posted_ran(1);
  ASSERT_TRUE((*pool)->Post([&](const Context&) {
    started.count_down();
    release.wait();
  }));
  started.wait();
  auto priority = std::make_shared<std::atomic<int>>(0);
  EXPECT_TRUE((*pool)->Post([&, priority](const Context&) {
    *priority = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    posted_ran.count_down();
  }));
  auto refused_ran = std::make_shared<std::atomic<bool>>(false);
  EXPECT_FALSE((*pool)->Post([refused_ran](const Context&) { *refused_ran = true; }));
  release.count_down();
  posted_ran.wait();
  EXPECT_EQ(priority->load(), 10);
  ASSERT_TRUE((*pool)->Run(
      Context::Background(), [](const Context&) {}, Later()));
  EXPECT_FALSE(*refused_ran);
}

}  // namespace
}  // namespace platform::async
