#pragma once
// The rendered bytes of cached render maps, kept for a moment on each I/O thread.
//
// A cached render map never changes, and the templates' only varying input is the clock of
// the `now` function, which the pages show to the year. So a page rendered from a cached map
// may be sent again as it is for a short while instead of being rendered anew: a burst of
// readers of one page costs one render per thread per second. An entry holds its map, so a
// map's address can never be reused by another map while its entry lives; a flush of the
// cache makes new maps, and so new entries. Per thread: no locks; bounded in bytes.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/tmpl/value.h"

namespace blog::services::handler {

class RenderedMemo {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLifetime{1};
  static constexpr std::size_t kBudgetBytes = 1 << 20;  // per thread

  // The page rendered from `map` with template `name`, when still fresh; else null.
  static const std::string* Find(const std::shared_ptr<const platform::tmpl::Value>& map,
                                 std::string_view name, Clock::time_point now);
  // Keeps `bytes` as the page of `map` and `name` until `now` + kLifetime.
  static void Keep(std::shared_ptr<const platform::tmpl::Value> map, std::string_view name,
                   std::string bytes, Clock::time_point now);
};

}  // namespace blog::services::handler
