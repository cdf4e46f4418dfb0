#pragma once
// The access log (ACCESS_LOG): one line per answered request, queued without a lock on the
// request path and written by a thread of its own (platform/accesslog).
//
// Made once by the composition root when ACCESS_LOG is set (the provider's getter is null
// otherwise); lives until the process ends.

#include <cstdint>

#include "platform/http/served.h"

namespace blog::interfaces {

class AccessLog {
 public:
  virtual ~AccessLog() = default;

  // Queues the line of one request. Any thread; never blocks (a line that finds no room is
  // dropped and counted).
  virtual void Record(const platform::http::Served& served) = 0;

  // Lines dropped so far.
  virtual std::uint64_t Dropped() const = 0;

  // Writes what is queued and closes the log; later lines are dropped. The graceful stop's
  // last step, once the server has answered its last request. Idempotent.
  virtual void Stop() = 0;
};

}  // namespace blog::interfaces
