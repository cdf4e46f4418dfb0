#pragma once
// Bridges Context and Boost.Asio's stackful coroutines. Include only in sources that suspend
// (the HTTP server that creates contexts, the database and mail clients that wait on sockets).

#include <boost/asio/spawn.hpp>

#include "platform/async/context.h"

namespace platform::async {

// A context for the coroutine whose yield object is `yield`; valid while `yield` lives.
inline Context FromYield(const boost::asio::yield_context& yield) {
  return Context::FromNative(&yield);
}

// The yield object of a coroutine context. Precondition: !context.IsBackground().
inline const boost::asio::yield_context& YieldOf(const Context& context) {
  return *static_cast<const boost::asio::yield_context*>(context.Native());
}

}  // namespace platform::async
