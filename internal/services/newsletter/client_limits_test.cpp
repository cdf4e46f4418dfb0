#include "internal/services/newsletter/client_limits.h"

#include <gtest/gtest.h>

namespace blog::services::newsletter {
namespace {

using std::chrono::minutes;

TEST(ClientLimits, AFewAnHourPerClientInAnyHour) {
  ClientLimits limits(3, std::chrono::hours(1), 100);
  const auto t0 = ClientLimits::Clock::time_point{} + std::chrono::hours(10);
  EXPECT_TRUE(limits.Admit("a", t0));
  EXPECT_TRUE(limits.Admit("a", t0 + minutes(10)));
  EXPECT_TRUE(limits.Admit("a", t0 + minutes(20)));
  EXPECT_FALSE(limits.Admit("a", t0 + minutes(30)));
  // Another client has its own count.
  EXPECT_TRUE(limits.Admit("b", t0 + minutes(30)));
  // A refusal is not counted: an hour after the first, one place is free again.
  EXPECT_FALSE(limits.Admit("a", t0 + minutes(59)));
  EXPECT_TRUE(limits.Admit("a", t0 + minutes(60)));
  EXPECT_FALSE(limits.Admit("a", t0 + minutes(61)));
  EXPECT_TRUE(limits.Admit("a", t0 + minutes(70)));
}

TEST(ClientLimits, TheClientHeardFromLongestAgoIsForgottenFirst) {
  ClientLimits limits(1, std::chrono::hours(1), 2);
  const auto t = ClientLimits::Clock::time_point{} + std::chrono::hours(10);
  EXPECT_TRUE(limits.Admit("a", t));
  EXPECT_TRUE(limits.Admit("b", t));
  EXPECT_FALSE(limits.Admit("a", t));  // "a" heard from again: now the most recent
  EXPECT_TRUE(limits.Admit("c", t));   // "b" is forgotten to make room
  EXPECT_FALSE(limits.Admit("a", t));
  EXPECT_TRUE(limits.Admit("b", t));  // forgotten, so counted afresh
}

}  // namespace
}  // namespace blog::services::newsletter
