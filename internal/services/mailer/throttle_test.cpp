#include "internal/services/mailer/throttle.h"

#include <gtest/gtest.h>

#include <string>

namespace blog::services::mailer {
namespace {

using namespace std::chrono_literals;
using Verdict = Throttle::Verdict;

const Throttle::Clock::time_point kStart{};

TEST(Throttle, TheSameTextAtMostOnceAWindow) {
  Throttle throttle({.window = 60s, .per_window = 20}, kStart);
  struct Case {
    std::chrono::milliseconds at;
    std::string body;
    Verdict verdict;
  };
  const Case cases[] = {
      {0ms, "db down", Verdict::kSend},
      {1ms, "db down", Verdict::kRepeated},
      {1ms, "db down ", Verdict::kSend},  // another text, however alike
      {59'999ms, "db down", Verdict::kRepeated},
      {60'000ms, "db down", Verdict::kSend},  // a window after it was accepted
      {60'001ms, "db down", Verdict::kRepeated},
      {60'002ms, "", Verdict::kSend},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.at.count()) + " ms: \"" + c.body + "\"");
    const Verdict verdict = throttle.Check(c.body, kStart + c.at);
    EXPECT_EQ(verdict, c.verdict);
    if (verdict == Verdict::kSend) throttle.Accept(c.body, kStart + c.at);
  }
}

// The overall limit slides: a place frees up a window after each accepted message.
TEST(Throttle, AtMostPerWindowInAllOverASlidingWindow) {
  Throttle throttle({.window = 60s, .per_window = 3}, kStart);
  for (int i = 0; i < 3; ++i) {
    const auto at = kStart + std::chrono::seconds(10 * i);
    ASSERT_EQ(throttle.Check("error " + std::to_string(i), at), Verdict::kSend) << i;
    throttle.Accept("error " + std::to_string(i), at);
  }
  EXPECT_EQ(throttle.Check("error 3", kStart + 59s), Verdict::kOverLimit);
  // A repeat is a repeat, whatever the overall count.
  EXPECT_EQ(throttle.Check("error 1", kStart + 59s), Verdict::kRepeated);
  // At 60 s the first one (at 0 s) leaves the window: one place, then none again.
  EXPECT_EQ(throttle.Check("error 3", kStart + 60s), Verdict::kSend);
  throttle.Accept("error 3", kStart + 60s);
  EXPECT_EQ(throttle.Check("error 4", kStart + 61s), Verdict::kOverLimit);
  EXPECT_EQ(throttle.Check("error 4", kStart + 70s), Verdict::kSend);
  // The text of the first one may go out again, the third (at 20 s) not yet.
  EXPECT_EQ(throttle.Check("error 0", kStart + 70s), Verdict::kSend);
  EXPECT_EQ(throttle.Check("error 2", kStart + 70s), Verdict::kRepeated);
}

TEST(Throttle, ReportsTheRefusalsOnceAWindow) {
  Throttle throttle({.window = 60s, .per_window = 20}, kStart);
  throttle.Count(Verdict::kRepeated);
  throttle.Count(Verdict::kRepeated);
  throttle.Count(Verdict::kOverLimit);
  throttle.CountQueueFull();
  EXPECT_EQ(throttle.TakeReport(kStart + 59s), std::nullopt);  // not a window yet

  auto report = throttle.TakeReport(kStart + 60s);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->repeated, 2u);
  EXPECT_EQ(report->over_limit, 1u);
  EXPECT_EQ(report->queue_full, 1u);

  // Counting starts afresh; a window without refusals reports nothing.
  throttle.Count(Verdict::kOverLimit);
  EXPECT_EQ(throttle.TakeReport(kStart + 119s), std::nullopt);
  report = throttle.TakeReport(kStart + 120s);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->Total(), 1u);
  EXPECT_EQ(throttle.TakeReport(kStart + 180s), std::nullopt);
}

}  // namespace
}  // namespace blog::services::mailer
