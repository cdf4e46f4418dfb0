/*
 * Judges messages against a sliding window that ends at the caller's `now`. Check only reads;
 * Accept must follow once a message is really taken, or later checks will not see it. Refusals
 * gather in separate counts until a report takes them.
 */
#include "internal/services/mailer/throttle.h"

#include <algorithm>

namespace blog::services::mailer {

Throttle::Verdict Throttle::Check(std::string_view body, Clock::time_point now) const {
  // The window's far end is open: with 60 s, a body accepted 59 s ago still blocks, one accepted
  // exactly 60 s ago does not.
  const auto within = [&](Clock::time_point at) { return now - at < limits_.window; };
  if (auto it = recent_.find(body); it != recent_.end() && within(it->second)) {
    return Verdict::kRepeated;
  }
  // Counted by time, not by size, since expired entries stay until the next Accept.
  const auto in_window = std::count_if(accepted_.begin(), accepted_.end(), within);
  if (static_cast<std::size_t>(in_window) >= limits_.per_window) return Verdict::kOverLimit;
  return Verdict::kSend;
}

void Throttle::Accept(std::string_view body, Clock::time_point now) {
  // What fell out of the window no longer limits anything.
  std::erase_if(recent_, [&](const auto& entry) { return now - entry.second >= limits_.window; });
  while (!accepted_.empty() && now - accepted_.front() >= limits_.window) accepted_.pop_front();
  if (auto it = recent_.find(body); it != recent_.end()) {
    it->second = now;
  } else {
    recent_.emplace(std::string(body), now);
  }
  accepted_.push_back(now);
}

void Throttle::Count(Verdict verdict) {
  if (verdict == Verdict::kRepeated) ++counts_.repeated;
  if (verdict == Verdict::kOverLimit) ++counts_.over_limit;
}

std::optional<Throttle::Counts> Throttle::TakeReport(Clock::time_point now) {
  if (now - report_start_ < limits_.window) return std::nullopt;
  // Moves on even when nothing was refused, so a quiet window also starts a new one.
  report_start_ = now;
  Counts counts = TakeCounts();
  if (counts.Total() == 0) return std::nullopt;
  return counts;
}

Throttle::Counts Throttle::TakeCounts() {
  Counts counts = counts_;
  counts_ = {};
  return counts;
}

}  // namespace blog::services::mailer
