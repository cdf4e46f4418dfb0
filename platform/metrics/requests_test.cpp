#include "platform/metrics/requests.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform::metrics {
namespace {

using namespace std::chrono_literals;

const RequestMetrics::Route* Find(const std::vector<RequestMetrics::Route>& routes,
                                  std::string_view name) {
  for (const auto& r : routes) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

TEST(RequestMetricsTest, ClassesAndBuckets) {
  RequestMetrics m;
  m.Record("/a", 200, 50us);   // <= 0.0001 s
  m.Record("/a", 304, 100us);  // on the bound: still the first bucket
  m.Record("/a", 404, 101us);  // the next one
  m.Record("/a", 503, 2s);     // <= 5 s
  m.Record("/a", 101, 6s);     // beyond every bound
  m.Record("/a", 99, 0us);     // no class of its own
  m.Record("/b", 200, -5us);   // a clock step back counts as 0
  const auto routes = m.Snapshot();
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0].name, "/a");  // sorted by name
  const RequestMetrics::Route& a = routes[0];
  EXPECT_EQ(a.by_class, (std::array<std::uint64_t, 6>{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(a.count, 6u);
  EXPECT_EQ(a.buckets[0], 3u);  // 50 us, 100 us, 0 us
  EXPECT_EQ(a.buckets[1], 1u);
  EXPECT_EQ(a.buckets[RequestMetrics::kBounds.size() - 1], 1u);
  EXPECT_EQ(a.buckets[RequestMetrics::kBounds.size()], 1u);
  EXPECT_NEAR(a.seconds, 8.000251, 1e-9);
  EXPECT_EQ(routes[1].buckets[0], 1u);
  EXPECT_EQ(RequestMetrics::ClassName(1), "2xx");
  EXPECT_EQ(RequestMetrics::ClassName(5), "other");
}

// Many threads on the same names: nothing lost, the same text from two places is one route.
TEST(RequestMetricsTest, ThreadsCountTogether) {
  RequestMetrics m;
  const std::string elsewhere = "/x";  // equal text, other storage
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10000; ++i) {
        m.Record(t % 2 ? std::string_view("/x") : std::string_view(elsewhere), 200, 1ms);
        m.Record("/y", 500, 1ms);
      }
    });
  }
  for (auto& t : threads) t.join();
  const auto routes = m.Snapshot();
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(Find(routes, "/x")->by_class[1], 80000u);
  EXPECT_EQ(Find(routes, "/y")->by_class[4], 80000u);
  EXPECT_EQ(Find(routes, "/y")->count, 80000u);
}

TEST(RequestMetricsTest, NamesBeyondTheLimitShareOneRoute) {
  RequestMetrics m;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < RequestMetrics::kMostRoutes + 10; ++i) {
    names.push_back("/r" + std::to_string(i));
  }
  for (const auto& n : names) m.Record(n, 200, 1ms);
  m.Record(names.back(), 200, 1ms);
  m.Record(names.front(), 200, 1ms);
  const auto routes = m.Snapshot();
  EXPECT_EQ(routes.size(), RequestMetrics::kMostRoutes + 1);
  EXPECT_EQ(Find(routes, RequestMetrics::kOtherRoute)->count, 11u);
  EXPECT_EQ(Find(routes, "/r0")->count, 2u);
  EXPECT_EQ(Find(routes, names.back()), nullptr);
}

}  // namespace
}  // namespace platform::metrics
