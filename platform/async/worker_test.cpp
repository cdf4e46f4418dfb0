/*
 * Drives a worker from the test thread through Start, Post, Stop and the destructor. Jobs record
 * what happened in the test's own locals, and the checks that read them come after Stop or the
 * destructor has joined the worker's thread, so those locals need no lock. Two kinds of waiting
 * are used: WaitOnLoop suspends the coroutine and leaves the event loop running, while Gate blocks
 * the worker's thread itself.
 */
#include "platform/async/worker.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/async/yield.h"

namespace platform::async {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<Worker> StartWorker(Worker::Options options = {}) {
  auto worker = Worker::Start(std::move(options));
  EXPECT_TRUE(worker) << worker.error().Text();
  return worker ? std::move(*worker) : nullptr;
}

// Waits on the worker's event loop, as a network wait would; returns the wait's error.
boost::system::error_code WaitOnLoop(const Context& ctx, std::chrono::milliseconds d) {
  const auto& yield = YieldOf(ctx);
  boost::asio::steady_timer timer(yield.get_executor());
  timer.expires_after(d);
  boost::system::error_code ec;
  // With yield[ec] a cancelled wait returns its error instead of throwing, so the job goes on and
  // can record what it saw.
  timer.async_wait(yield[ec]);
  return ec;
}

// A door a job waits behind, on the worker's thread, until the test opens it.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mu_);
    entered_ = true;
    // Both sides share one condition variable with different predicates, so every change notifies
    // all.
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  void AwaitEntered() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return entered_; });
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool open_ = false;
};

TEST(Worker, RunsJobsInOrderOneAtATimeOnItsOwnThread) {
  auto worker = StartWorker();
  std::vector<int> order;  // touched by jobs only, then read after Stop
  std::vector<std::thread::id> threads;
  int running = 0, overlaps = 0;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(worker->Post([&, i](const Context& ctx) {
      EXPECT_FALSE(ctx.IsBackground());
      // The count stays at 1 across the suspended wait below, so a job started meanwhile would
      // raise it to 2 and be noted as an overlap.
      if (++running > 1) ++overlaps;
      // A job that waits lets the loop run other handlers, but never the next job.
      EXPECT_FALSE(WaitOnLoop(ctx, 2ms));
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
      --running;
    }));
  }
  // The limit is only an upper bound: Stop returns once the queue has drained and the thread is
  // joined.
  EXPECT_EQ(worker->Stop(10s), 0u);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(overlaps, 0);
  ASSERT_EQ(threads.size(), 5u);
  for (const auto& id : threads) {
    EXPECT_EQ(id, threads[0]);
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(Worker, RefusesJobsBeyondItsCapacityAndAfterStop) {
  auto worker = StartWorker({.capacity = 3});
  Gate gate;
  int ran = 0;
  ASSERT_TRUE(worker->Post([&](const Context&) {
    gate.Wait();
    ++ran;
  }));
  gate.AwaitEntered();  // the first job runs and no longer counts against the capacity
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(worker->Post([&](const Context&) { ++ran; })) << i;
  EXPECT_FALSE(worker->Post([&](const Context&) { ++ran; }));
  gate.Open();
  EXPECT_EQ(worker->Stop(10s), 0u);
  // The gated job plus the three that filled the queue; the refused fifth never runs.
  EXPECT_EQ(ran, 4);
  EXPECT_FALSE(worker->Post([&](const Context&) { ++ran; }));
  EXPECT_EQ(worker->Stop(10s), 0u);  // idempotent
  EXPECT_EQ(ran, 4);
}

// A job that would wait an hour is cancelled at the stop limit; what still waits is dropped.
TEST(Worker, StopCancelsTheRunningJobAtItsLimitAndDropsTheRest) {
  auto worker = StartWorker();
  std::promise<void> started;
  boost::system::error_code waited;
  bool cancelled = false;
  int later_ran = 0;
  ASSERT_TRUE(worker->Post([&](const Context& ctx) {
    started.set_value();
    waited = WaitOnLoop(ctx, std::chrono::hours(1));
    cancelled = Cancelled(ctx);
  }));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(worker->Post([&](const Context&) { ++later_ran; }));
  // Without this wait the first job might still be queued at the limit and be dropped too, giving
  // 5 instead of 4.
  started.get_future().wait();
  EXPECT_EQ(worker->Stop(50ms), 4u);
  EXPECT_EQ(waited, boost::asio::error::operation_aborted);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(later_ran, 0);
}

TEST(Worker, ATidyStopNeitherCancelsNorDrops) {
  auto worker = StartWorker();
  // Starts true so that the final check passes only if a job ran and wrote false.
  bool cancelled = true;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(worker->Post([&](const Context& ctx) {
      EXPECT_FALSE(WaitOnLoop(ctx, 5ms));
      cancelled = Cancelled(ctx);
    }));
  }
  EXPECT_EQ(worker->Stop(30s), 0u);
  EXPECT_FALSE(cancelled);
}

TEST(Worker, AThrowingJobDoesNotStopTheWorker) {
  auto worker = StartWorker();
  bool after = false;
  ASSERT_TRUE(worker->Post([](const Context&) { throw std::runtime_error("job failed"); }));
  ASSERT_TRUE(worker->Post([&](const Context&) { after = true; }));
  worker->Stop(10s);
  EXPECT_TRUE(after);
}

TEST(Worker, TicksBetweenJobsWhileIdle) {
  // Declared before the worker, so they outlive the thread whose tick uses them.
  std::mutex mu;
  std::condition_variable cv;
  int ticks = 0;
  auto worker = StartWorker({.tick =
                                 [&] {
                                   std::lock_guard lock(mu);
                                   ++ticks;
                                   cv.notify_all();
                                 },
                             .tick_every = 5ms});
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return ticks >= 3; });
  // Stop joins the worker's thread; a tick blocked on this mutex would never finish if the lock
  // were still held.
  lock.unlock();
  worker->Stop(10s);
}

TEST(Worker, DestroyingARunningWorkerCancelsItsJob) {
  std::promise<void> started;
  boost::system::error_code waited;
  {
    auto worker = StartWorker();
    ASSERT_TRUE(worker->Post([&](const Context& ctx) {
      started.set_value();
      waited = WaitOnLoop(ctx, std::chrono::hours(1));
    }));
    // Makes sure the job is running when the scope ends; a job still queued would be dropped and
    // leave `waited` without an error.
    started.get_future().wait();
  }
  EXPECT_EQ(waited, boost::asio::error::operation_aborted);
}

}  // namespace
}  // namespace platform::async
