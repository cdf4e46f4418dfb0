#pragma once
// Waiting on a condition that another process or thread makes true.

#include <chrono>
#include <functional>

namespace blog::tests {

// Calls `done` every 10 ms until it holds or `limit` has passed; whether it held. Blocks the
// calling thread; any thread may call it.
bool Eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace blog::tests
