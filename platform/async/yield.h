#pragma once
// Bridges Context and Boost.Asio's stackful coroutines. Include only in sources that suspend
// (the HTTP server that creates contexts, the database and mail clients that wait on sockets).

#include <boost/asio/spawn.hpp>
#if defined(BOOST_USE_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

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

// Unlocking, from an async_initiate initiation, a lock the coroutine took. The initiation runs
// once the coroutine has suspended, on the thread's own stack, so a coroutine can queue itself
// under a lock and let others in only once it can be resumed. It is the same OS thread, but
// ThreadSanitizer (the tsan preset, which tells it about every coroutine switch) counts each
// coroutine as a thread of its own and would take the unlock for one by another thread, and
// then lose the ordering the lock gives. Made in the coroutine before the initiation, Unlock
// releases the lock as the coroutine. Without ThreadSanitizer it is a plain unlock.
class CoroutineUnlocker {
 public:
  CoroutineUnlocker() {
#if defined(BOOST_USE_TSAN)
    fiber_ = __tsan_get_current_fiber();
#endif
  }

  template <typename Lock>
  void Unlock(Lock& lock) const {
#if defined(BOOST_USE_TSAN)
    // Both switches synchronise, so the coroutine's release covers what the initiation did.
    void* here = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(fiber_, 0);
    lock.unlock();
    __tsan_switch_to_fiber(here, 0);
#else
    lock.unlock();
#endif
  }

 private:
#if defined(BOOST_USE_TSAN)
  void* fiber_ = nullptr;
#endif
};

}  // namespace platform::async
