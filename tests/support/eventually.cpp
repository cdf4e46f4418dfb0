/*
 * Polls a condition on the calling thread until it holds or the time runs out.
 */
#include "tests/support/eventually.h"

#include <thread>

namespace blog::tests {

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The clock is read only after a failed check, so `done` runs at least once, even with a zero
    // limit.
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace blog::tests
