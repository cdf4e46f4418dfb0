#pragma once
// Internal: the TCP settings that make libpq give up on a peer that went silent (a host that
// vanished, a network that drops everything) instead of waiting for it for good. Private to
// platform/pg.

#include <algorithm>
#include <chrono>
#include <string>

namespace platform::pg::detail {

// libpq's keepalive settings, as the texts its connection keywords take.
struct KeepAlive {
  std::string idle;          // keepalives_idle, seconds
  std::string interval;      // keepalives_interval, seconds
  std::string count;         // keepalives_count
  std::string user_timeout;  // tcp_user_timeout, milliseconds
};

// Quiet for half of `dead_after` (at least 2 s), then three probes over the other half: a peer
// that stopped answering is given up within about `dead_after`, and so is one that never
// acknowledges data sent to it.
inline KeepAlive KeepAliveWithin(std::chrono::seconds dead_after) {
  const long long dead_s = std::max<long long>(2, dead_after.count());
  const long long idle_s = std::max<long long>(1, dead_s / 2);
  return KeepAlive{
      .idle = std::to_string(idle_s),
      .interval = std::to_string(std::max<long long>(1, (dead_s - idle_s) / 3)),
      .count = "3",
      .user_timeout = std::to_string(dead_s * 1000),
  };
}

}  // namespace platform::pg::detail
