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

// Cancellation: the owner of a coroutine (the HTTP server, when the client of the request goes
// away) emits boost::asio::cancellation_type::terminal on the slot the coroutine was spawned
// with. The wait the coroutine is suspended in then completes with
// boost::asio::error::operation_aborted, and Cancelled stays true for the rest of the request.
// An operation that waits through a context checks Cancelled before it starts a wait and treats
// operation_aborted as "the caller went away": it ends at once with an error and leaves what it
// holds (a connection, a query on the server) in a sound state. The background context is never
// cancelled.
inline bool Cancelled(const Context& context) {
  return !context.IsBackground() &&
         YieldOf(context).cancelled() != boost::asio::cancellation_type::none;
}

}  // namespace platform::async
