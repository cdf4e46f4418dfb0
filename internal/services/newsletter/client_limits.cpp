/*
 * Limits sign-ups per client by pairing a map of recent times with a list ordered by last contact,
 * both changed under one lock.
 */
#include "internal/services/newsletter/client_limits.h"

namespace blog::services::newsletter {

bool ClientLimits::Admit(const std::string& client, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(client);
  if (found == entries_.end()) {
    if (entries_.size() >= clients_ && !order_.empty()) {
      entries_.erase(order_.back());
      order_.pop_back();
    }
    order_.push_front(client);
    found = entries_.emplace(client, Entry{{}, order_.begin()}).first;
  } else {
    // Splicing moves the node without invalidating the stored iterator, and refused calls refresh
    // the place too.
    order_.splice(order_.begin(), order_, found->second.place);
  }
  auto& times = found->second.times;
  while (!times.empty() && times.front() <= now - window_) times.pop_front();
  if (times.size() >= per_window_) return false;
  times.push_back(now);
  return true;
}

}  // namespace blog::services::newsletter
