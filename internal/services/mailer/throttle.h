#pragma once
// The limits on error mail, as plain bookkeeping over points in time handed in by the caller
// (so tests move time at will): the same body at most once per window, at most `per_window`
// messages in all in any window, and the counts of what was refused, reported once a window.
//
// Not thread-safe: the queue calls it under its own lock.

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace blog::services::mailer {

class Throttle {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    std::chrono::milliseconds window{60'000};
    std::size_t per_window = 20;
  };

  enum class Verdict {
    kSend,       // within the limits
    kRepeated,   // the same body was accepted less than a window ago
    kOverLimit,  // `per_window` messages were accepted in the last window
  };

  // What was refused since the last report.
  struct Counts {
    std::size_t repeated = 0;
    std::size_t over_limit = 0;
    std::size_t queue_full = 0;  // within the limits, but the queue had no room
    std::size_t Total() const { return repeated + over_limit + queue_full; }
  };

  // Counting and reporting start at `start`.
  Throttle(Limits limits, Clock::time_point start) : limits_(limits), report_start_(start) {}

  // The verdict for a message with `body` at `now`; changes nothing.
  Verdict Check(std::string_view body, Clock::time_point now) const;

  // Notes a message that was accepted at `now` (after Check said kSend).
  void Accept(std::string_view body, Clock::time_point now);

  // Counts a refusal.
  void Count(Verdict verdict);
  void CountQueueFull() { ++counts_.queue_full; }

  // Once a window has passed since the last report (or the start): the counts since then,
  // when any is non-zero, and counting starts afresh. Otherwise nothing.
  std::optional<Counts> TakeReport(Clock::time_point now);

  // The counts since the last report, and counting starts afresh (for the final report).
  Counts TakeCounts();

 private:
  const Limits limits_;
  // Bodies accepted within the last window, with when; at most `per_window` of them, since
  // only accepted messages are noted and older ones are dropped.
  std::map<std::string, Clock::time_point, std::less<>> recent_;
  std::deque<Clock::time_point> accepted_;  // oldest first
  Counts counts_;
  Clock::time_point report_start_;
};

}  // namespace blog::services::mailer
