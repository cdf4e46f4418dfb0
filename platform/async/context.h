#pragma once
// The request context: the first argument of every operation that may wait on the network
// (database queries, mail). It says where the caller runs:
//  - inside a connection's stackful coroutine: the operation suspends the coroutine while it
//    waits, so the I/O thread goes on serving other connections;
//  - in the background context (start-up, tests, tools): the operation simply blocks.
// A context has no deadline; a coroutine's context is cancelled when the caller goes away
// (yield.h, Cancelled). It may also name a scope that the operations made through it run
// inside, such as a database transaction (Within). It is a small value; it points at the
// coroutine's yield object and at its scope, so it must not outlive the call it was handed to.
// This header is light on purpose; code that actually suspends includes yield.h.

namespace platform::async {

// Something that operations made through a context run inside: a module's resource that its
// own operations recognise (pg::Tx, a transaction on one connection, for the database's
// statements) and every other module ignores. Owned by whoever made it; a context only
// points at it.
class Scope {
 public:
  virtual ~Scope() = default;

 protected:
  Scope() = default;
  Scope(const Scope&) = default;
  Scope& operator=(const Scope&) = default;
};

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

  // The same context, with operations made through it running inside `scope` (which must
  // outlive every use of the returned context).
  Context Within(const Scope& scope) const {
    Context c = *this;
    c.scope_ = &scope;
    return c;
  }
  // The scope named by Within, or null.
  const Scope* GetScope() const { return scope_; }

 private:
  Context() = default;
  const void* yield_ = nullptr;
  const Scope* scope_ = nullptr;
};

}  // namespace platform::async
