#pragma once
// The request context: the first argument of every operation that may wait on the network
// (database queries, mail). It says where the caller runs:
//  - inside a connection's stackful coroutine: the operation suspends the coroutine while it
//    waits, so the I/O thread goes on serving other connections;
//  - in the background context (start-up, tests, tools): the operation simply blocks.
// A context has no deadline; a coroutine's context is cancelled when the caller goes away
// (yield.h, Cancelled). It is a small value; it points at the
// coroutine's yield object, so it must not outlive the call it was handed to.
// This header is light on purpose; code that actually suspends includes yield.h.

namespace platform::async {

class Context {
 public:
  // The background context: operations block the calling thread.
  static Context Background() { return Context(); }

  bool IsBackground() const { return yield_ == nullptr; }

  // Opaque pointer to the coroutine's boost::asio::yield_context (see yield.h).
  const void* Native() const { return yield_; }

  // Made by FromYield in yield.h.
  static Context FromNative(const void* yield) {
    Context c;
    c.yield_ = yield;
    return c;
  }

 private:
  Context() = default;
  const void* yield_ = nullptr;
};

}  // namespace platform::async
