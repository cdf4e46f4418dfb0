#pragma once
// Runs the SMTP conversation as a coroutine whatever context the caller is in.

#include <functional>

#include "platform/async/context.h"
#include "platform/error/error.h"

namespace platform::smtp {

// Calls `body` with a coroutine context and returns its result. When `ctx` is a coroutine
// context, `body` runs in it directly and suspends that coroutine while it waits. In the
// background context, `body` runs as a new coroutine on a private event loop that the
// calling thread runs until `body` and everything it started have finished, so the caller
// simply blocks. An exception escaping `body` becomes an error.
error::Status RunOnCoroutine(const async::Context& ctx,
                             const std::function<error::Status(const async::Context&)>& body);

}  // namespace platform::smtp
