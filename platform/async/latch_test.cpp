#include "platform/async/latch.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "platform/async/worker.h"

namespace platform::async {
namespace {

using namespace std::chrono_literals;
using Clock = Latch::Clock;

std::unique_ptr<Worker> StartWorker() {
  auto worker = Worker::Start({});
  EXPECT_TRUE(worker) << worker.error().Text();
  return worker ? std::move(*worker) : nullptr;
}

// Runs one wait of `latch` as a job of `worker` (in its coroutine) and hands back the result.
std::future<bool> WaitInCoroutine(Worker& worker, const std::shared_ptr<Latch>& latch,
                                  std::chrono::milliseconds limit,
                                  const std::shared_ptr<std::promise<void>>& entered = nullptr) {
  auto result = std::make_shared<std::promise<bool>>();
  auto future = result->get_future();
  EXPECT_TRUE(worker.Post([latch, limit, result, entered](const Context& ctx) {
    if (entered) entered->set_value();
    result->set_value(latch->WaitUntil(ctx, Clock::now() + limit));
  }));
  return future;
}

// The waits that must end by Set end long before their one-minute deadline: a latch that lost
// the wake would keep the test for that minute and then fail it.
TEST(LatchTest, SetWakesCoroutinesOnSeveralThreadsAndBackgroundWaiters) {
  auto latch = std::make_shared<Latch>();
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<std::future<bool>> coroutines;
  std::vector<std::shared_ptr<std::promise<void>>> entered;
  for (int i = 0; i < 3; ++i) {
    workers.push_back(StartWorker());
    entered.push_back(std::make_shared<std::promise<void>>());
    coroutines.push_back(WaitInCoroutine(*workers.back(), latch, 60s, entered.back()));
  }
  auto background = std::async(std::launch::async, [&] {
    return latch->WaitUntil(Context::Background(), Clock::now() + 60s);
  });
  for (auto& e : entered) e->get_future().wait();
  EXPECT_FALSE(latch->IsSet());
  latch->Set();
  for (auto& c : coroutines) EXPECT_TRUE(c.get());
  EXPECT_TRUE(background.get());
  // Set already: every later wait answers at once, however short its deadline.
  EXPECT_TRUE(WaitInCoroutine(*workers[0], latch, 0ms).get());
  EXPECT_TRUE(latch->WaitUntil(Context::Background(), Clock::now()));
  latch->Set();  // a second Set changes nothing
  EXPECT_TRUE(latch->IsSet());
}

TEST(LatchTest, DeadlineEndsTheWaitUnset) {
  auto latch = std::make_shared<Latch>();
  auto worker = StartWorker();
  EXPECT_FALSE(WaitInCoroutine(*worker, latch, 20ms).get());
  EXPECT_FALSE(latch->WaitUntil(Context::Background(), Clock::now() + 20ms));
  // A Set after the waits ended reaches no one who has gone.
  latch->Set();
  EXPECT_TRUE(WaitInCoroutine(*worker, latch, 20ms).get());
}

// Stop(0) cancels the running job: its wait ends at once, unset, and the stop does not wait
// for the deadline.
TEST(LatchTest, CancelledCoroutineStopsWaiting) {
  auto latch = std::make_shared<Latch>();
  auto worker = StartWorker();
  auto entered = std::make_shared<std::promise<void>>();
  auto waited = WaitInCoroutine(*worker, latch, 60s, entered);
  entered->get_future().wait();
  worker->Stop(0ms);
  EXPECT_FALSE(waited.get());
}

}  // namespace
}  // namespace platform::async
