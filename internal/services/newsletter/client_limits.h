#pragma once
// The per-client bound on sign-ups: at most `per_window` in any `window` from one client
// address, for at most `clients` addresses at once (the one heard from longest ago is
// forgotten first, so the memory one flood of addresses can take is bounded). Kept in this
// instance's memory only: nothing about a reader goes into the database. Internal to the
// newsletter. Thread-safe: one mutex, held for the bookkeeping alone.

#include <chrono>
#include <cstddef>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace blog::services::newsletter {

class ClientLimits {
 public:
  using Clock = std::chrono::steady_clock;

  ClientLimits(std::size_t per_window, Clock::duration window, std::size_t clients)
      : per_window_(per_window), window_(window), clients_(clients) {}

  // Counts a sign-up of `client` at `now`; false, and nothing counted, when it already signed
  // up `per_window` times within the window before `now`.
  bool Admit(const std::string& client, Clock::time_point now);

 private:
  struct Entry {
    std::deque<Clock::time_point> times;  // oldest first, within the window
    std::list<std::string>::iterator place;
  };
  const std::size_t per_window_;
  const Clock::duration window_;
  const std::size_t clients_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> order_;  // the clients, heard from most recently first
};

}  // namespace blog::services::newsletter
