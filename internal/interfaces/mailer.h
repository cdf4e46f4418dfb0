#pragma once
// The mail sender (see internal/services/mailer). Made once at start-up and never changed,
// so any number of threads may call Send at once.

#include <string_view>

#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::interfaces {

class Mailer {
 public:
  virtual ~Mailer() = default;

  // Sends one plain-text message with `subject` and `body` to `to`. `ctx` is the request
  // context: in a request's coroutine the coroutine is suspended while the server is waited
  // for; in the background context the caller blocks. Returns success when the sender is
  // disabled (nothing is sent) or when the server accepted the message; otherwise the
  // error that ended the conversation. Never retries, never logs.
  virtual platform::error::Status Send(const platform::async::Context& ctx, std::string_view to,
                                       std::string_view subject, std::string_view body) const = 0;
};

}  // namespace blog::interfaces
