#pragma once
// Internal: waiting for a libpq socket to become readable or writable.

#include <memory>

#include "platform/async/context.h"
#include "platform/error/error.h"

namespace platform::pg::detail {

enum class Readiness { kRead, kWrite };

// Waits until `fd` is ready. In a coroutine context the coroutine suspends on its own
// executor (the socket is watched, never closed: libpq owns it); in the background context the
// thread blocks in poll(). Returns the system's error text when the wait itself fails.
platform::error::Status WaitSocket(const platform::async::Context& ctx, int fd, Readiness what);

// Waits in a coroutine context on a connection's socket that stays open for the connection's
// whole life. The socket stays registered with the io_context of the thread that waited on it
// last, so that a connection used again on the same thread waits without registering and
// removing it each time; it is registered anew only when the connection moves to another
// io_context. The socket is watched, never closed: Forget (or the destructor) hands it back
// before libpq closes it. Not thread-safe: it belongs to its connection's single user.
class SocketWatch {
 public:
  SocketWatch();
  ~SocketWatch();
  SocketWatch(const SocketWatch&) = delete;
  SocketWatch& operator=(const SocketWatch&) = delete;

  // Precondition: !ctx.IsBackground(). `fd` must stay the same open socket until Forget.
  platform::error::Status Wait(const platform::async::Context& ctx, int fd, Readiness what);
  // Removes the socket from the io_context it is registered with, if any.
  void Forget();

  struct Registration;  // defined in wait.cpp

 private:
  std::unique_ptr<Registration> reg_;
};

// True if `fd` has input (or EOF, or an error) right now, without waiting.
bool Readable(int fd);

}  // namespace platform::pg::detail
