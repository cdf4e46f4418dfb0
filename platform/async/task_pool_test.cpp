/*
 * Tests the pool with real threads, using a Gate rather than sleeps to hold works in a known
 * state. RunAside puts a blocking Run on a helper thread, AwaitEntered then shows that a pool
 * thread has taken the work, and AwaitWaiting shows that another is queued behind it. Only then
 * does a test act on the pool and check the result, and opening the gate lets the held works end.
 * A gate must be opened before its pool is destroyed, because the destructor joins the thread
 * blocked inside.
 */
#include "platform/async/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/spawn.hpp>

#include "platform/async/coroutine_stack.h"
#include "platform/async/yield.h"

namespace platform::async {
namespace {

using namespace std::chrono_literals;
using Clock = TaskPool::Clock;

std::unique_ptr<TaskPool> StartPool(TaskPool::Options options) {
  auto pool = TaskPool::Start(options);
  // The streamed operand is evaluated only on failure, so error() is never asked of a successful
  // result.
  EXPECT_TRUE(pool) << pool.error().Text();
  return pool ? std::move(*pool) : nullptr;
}

// A door that works wait behind until the test opens it; counts who came in.
class Gate {
 public:
  void Pass() {
    std::unique_lock lock(mu_);
    ++entered_;
    // Works and the test sleep on the same condition variable, so all are woken and each checks
    // its own predicate.
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  void AwaitEntered(int n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return entered_ >= n; });
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int entered_ = 0;
  bool open_ = false;
};

// Runs `work` through `pool` from a thread of its own, in the background context.
std::future<error::Status> RunAside(TaskPool& pool, std::function<void()> work,
                                    std::chrono::milliseconds limit = 60s) {
  // The async policy forces a thread now; a deferred call would not queue the work until get(),
  // and AwaitEntered would wait forever. The pool is held by reference, so it must outlive the
  // future.
  return std::async(std::launch::async, [&pool, work = std::move(work), limit] {
    return pool.Run(Context::Background(), work, Clock::now() + limit);
  });
}

// Waits until the pool holds `waiting` works in its queue.
void AwaitWaiting(const TaskPool& pool, std::size_t waiting) {
  while (pool.Now().waiting < waiting) std::this_thread::yield();
}

TEST(TaskPool, WorksRunOnItsThreadsAsManyAtOnceAsItHas) {
  auto pool = StartPool({.threads = 2, .capacity = 4});
  auto gate = std::make_shared<Gate>();
  auto ids = std::make_shared<std::vector<std::thread::id>>(2);
  auto first = RunAside(*pool, [gate, ids] {
    (*ids)[0] = std::this_thread::get_id();
    gate->Pass();
  });
  auto second = RunAside(*pool, [gate, ids] {
    (*ids)[1] = std::this_thread::get_id();
    gate->Pass();
  });
  gate->AwaitEntered(2);  // both inside at once
  // The count is raised before a work is called and lowered after it returns, so it stays at 2
  // while both are held.
  EXPECT_EQ(pool->Now().running, 2u);
  gate->Open();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_NE((*ids)[0], (*ids)[1]);
  EXPECT_NE((*ids)[0], std::this_thread::get_id());
  // What a work wrote is there once Run returns.
  auto value = std::make_shared<int>(0);
  ASSERT_TRUE(pool->Run(
      Context::Background(), [value] { *value = 42; }, Clock::now() + 60s));
  EXPECT_EQ(*value, 42);
}

TEST(TaskPool, AFullQueueRefusesAtOnceAndRunsNothing) {
  auto pool = StartPool({.threads = 1, .capacity = 1});
  auto gate = std::make_shared<Gate>();
  auto running = RunAside(*pool, [gate] { gate->Pass(); });
  gate->AwaitEntered(1);
  auto waiting = RunAside(*pool, [] {});
  // The gated work has left the queue, so this one alone fills the capacity of 1 and the next Run
  // finds 1 >= 1.
  AwaitWaiting(*pool, 1);
  std::atomic<bool> ran{false};
  auto refused = pool->Run(
      Context::Background(), [&ran] { ran = true; }, Clock::now() + 60s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), TaskPool::ErrBusy());
  gate->Open();
  EXPECT_TRUE(running.get());
  EXPECT_TRUE(waiting.get());
  EXPECT_FALSE(ran);
}

TEST(TaskPool, AWorkWhoseDeadlinePassedInTheQueueNeverRuns) {
  auto pool = StartPool({.threads = 1, .capacity = 4});
  auto gate = std::make_shared<Gate>();
  auto running = RunAside(*pool, [gate] { gate->Pass(); });
  gate->AwaitEntered(1);
  auto ran = std::make_shared<std::atomic<bool>>(false);
  // The only thread is held at the gate, so this work is still queued when its 10 ms end.
  auto late = pool->Run(
      Context::Background(), [ran] { *ran = true; }, Clock::now() + 10ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), TaskPool::ErrTimedOut());
  gate->Open();
  EXPECT_TRUE(running.get());
  // The thread went past it: a work queued after it runs, and it did not.
  ASSERT_TRUE(pool->Run(
      Context::Background(), [] {}, Clock::now() + 60s));
  EXPECT_FALSE(*ran);
}

TEST(TaskPool, StopEndsTheWaitsOfWorksNotStartedAndLetsRunningOnesFinish) {
  auto pool = StartPool({.threads = 1, .capacity = 4});
  auto gate = std::make_shared<Gate>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto running = RunAside(*pool, [gate, finished] {
    gate->Pass();
    *finished = true;
  });
  gate->AwaitEntered(1);
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto waiting = RunAside(*pool, [ran] { *ran = true; });
  AwaitWaiting(*pool, 1);
  // Stop joins the gated thread, so calling it here directly would never reach Open.
  auto stopped = std::async(std::launch::async, [&] { pool->Stop(); });
  // Returns while the gate is still shut, which shows that Stop ends the queued waits before it
  // joins.
  auto dropped = waiting.get();
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error(), TaskPool::ErrStopped());
  gate->Open();
  stopped.get();
  EXPECT_TRUE(running.get());
  EXPECT_TRUE(*finished);
  EXPECT_FALSE(*ran);
  auto after = pool->Run(
      Context::Background(), [] {}, Clock::now() + 60s);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), TaskPool::ErrStopped());
}

// Two coroutines on one thread: the second runs, and lets the first's work finish, only
// because the first is suspended in its wait rather than holding the thread.
TEST(TaskPool, ACoroutineWaitsWithoutHoldingItsThread) {
  auto pool = StartPool({.threads = 1, .capacity = 4});
  auto gate = std::make_shared<Gate>();
  boost::asio::io_context io;
  // Stays empty if the first coroutine never gets past its Run.
  std::optional<error::Status> waited;
  boost::asio::spawn(
      io, std::allocator_arg, CoroutineStack(256 * 1024),
      [&](const boost::asio::yield_context& yield) {
        waited = pool->Run(
            FromYield(yield), [gate] { gate->Pass(); }, Clock::now() + 60s);
      },
      boost::asio::detached);
  boost::asio::spawn(
      io, std::allocator_arg, CoroutineStack(256 * 1024),
      [&](const boost::asio::yield_context&) {
        // Blocks the shared thread only until the pool's own thread enters the gate.
        gate->AwaitEntered(1);
        gate->Open();
      },
      boost::asio::detached);
  io.run();
  ASSERT_TRUE(waited);
  EXPECT_TRUE(*waited);
}

}  // namespace
}  // namespace platform::async
