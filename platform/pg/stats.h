#pragma once
// A snapshot of a connection pool's state and limits.

#include <chrono>
#include <cstdint>

namespace platform::pg {

struct Stats {
  int max_open = 0;  // <= 0: unlimited
  int max_idle = 0;  // the idle limit in force (already cut to max_open)
  int open = 0;      // open connections, in use or idle, and openings under way
  int idle = 0;
  int in_use = 0;
  int waiting = 0;                            // callers waiting for a connection right now
  std::int64_t wait_count = 0;                // callers that ever had to wait
  std::chrono::nanoseconds wait_duration{0};  // the time they waited, all together
  std::int64_t max_idle_closed = 0;           // closed because the idle limit was full
  std::int64_t max_lifetime_closed = 0;       // closed because they were too old
  std::int64_t max_idle_time_closed = 0;      // closed because they sat idle too long
  std::int64_t broken_dropped = 0;            // dropped because the connection was lost
  std::int64_t wait_timeouts = 0;             // waits for a connection that ran out of time
  std::int64_t cancelled = 0;                 // callers cancelled while waiting for a connection
  std::int64_t cleaned = 0;  // connections handed to the helper thread to cancel a statement
                             // or roll back a transaction before they were used again
};

}  // namespace platform::pg
