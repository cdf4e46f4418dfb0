#pragma once
// Counts of answered requests by route and status class, and a histogram of their durations
// by route, kept for a metrics scrape.
//
// Routes are names of bounded number (route patterns, never raw paths; see
// platform/http/served.h). The first kMostRoutes names get counters of their own; any later
// name is counted under kOtherRoute, so a caller that passes too many names costs memory once
// and never grows it.
//
// Record runs on the request path: it takes no lock once a name has been seen (the first
// sighting of a name takes one) and adds to counters of the calling thread's own slot
// (counter.h). Any thread may call any member at any time.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/metrics/counter.h"

namespace platform::metrics {

class RequestMetrics {
 public:
  // Upper bounds of the duration buckets, in seconds (a last bucket, +Inf, holds the rest).
  static constexpr std::array<double, 14> kBounds = {
      0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 5};
  static constexpr std::size_t kMostRoutes = 64;
  static constexpr std::string_view kOtherRoute = "(other)";

  RequestMetrics();
  ~RequestMetrics();
  RequestMetrics(const RequestMetrics&) = delete;
  RequestMetrics& operator=(const RequestMetrics&) = delete;

  // Counts one request answered with `status` after `duration`.
  void Record(std::string_view route, int status, std::chrono::nanoseconds duration);

  struct Route {
    std::string name;
    // Requests by status class: [0] 1xx, [1] 2xx, [2] 3xx, [3] 4xx, [4] 5xx, [5] any other.
    std::array<std::uint64_t, 6> by_class{};
    // Requests per bucket, not cumulative: [i] took at most kBounds[i] (and more than the bound
    // before it); the last one, more than every bound.
    std::array<std::uint64_t, kBounds.size() + 1> buckets{};
    std::uint64_t count = 0;
    double seconds = 0;  // all their durations together
  };
  // Every route seen so far, sorted by name.
  std::vector<Route> Snapshot() const;

  // "1xx" ... "5xx", "other" for the index of Route::by_class.
  static std::string_view ClassName(std::size_t index);

 private:
  struct Slot;
  Slot* Find(std::string_view route);

  std::array<std::atomic<Slot*>, kMostRoutes + 1> slots_{};  // the last one: kOtherRoute
  std::atomic<std::size_t> used_{0};
  std::mutex add_mu_;  // taken to add a name
};

}  // namespace platform::metrics
