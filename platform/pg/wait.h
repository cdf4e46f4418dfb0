#pragma once
// Internal: waiting for a libpq socket to become readable or writable.
//
// Every wait in a coroutine context ends early when the coroutine is cancelled (the owner
// emits the terminal cancellation on its slot, see platform/async/yield.h): it checks first,
// and a cancellation during the wait completes it. Such a wait fails with ErrCancelled and
// leaves the socket and its connection as they were, so the caller can decide what is owed
// to the server. The background context is never cancelled.

#include <chrono>
#include <memory>
#include <optional>

#include "platform/async/context.h"
#include "platform/error/error.h"

namespace platform::pg::detail {

enum class Readiness { kRead, kWrite };

using Clock = std::chrono::steady_clock;

// The error of a wait whose deadline passed; callers put it in their own words.
extern const platform::error::Error ErrDeadline;

// Waits until `fd` is ready, or `deadline` (none: no limit) has passed (ErrDeadline). In a
// coroutine context the coroutine suspends on its own executor (the socket is watched, never
// closed: libpq owns it); in the background context the thread blocks in poll(). Errors:
// ErrCancelled, ErrDeadline, or the system's text when the wait itself fails. A coroutine's
// io_context must be run by one thread (as the server's are).
platform::error::Status WaitSocket(const platform::async::Context& ctx, int fd, Readiness what,
                                   std::optional<Clock::time_point> deadline = std::nullopt);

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
  // Errors: ErrCancelled, ErrDeadline once `deadline` (none: no limit) has passed, or the
  // system's text.
  platform::error::Status Wait(const platform::async::Context& ctx, int fd, Readiness what,
                               std::optional<Clock::time_point> deadline = std::nullopt);
  // Removes the socket from the io_context it is registered with, if any.
  void Forget();

  struct Registration;  // defined in wait.cpp

 private:
  std::unique_ptr<Registration> reg_;
};

// Whether the coroutine of `ctx` has been cancelled (never for the background context): the
// check made before anything is sent or waited for.
bool IsCancelled(const platform::async::Context& ctx);

// True if `fd` has input (or EOF, or an error) right now, without waiting.
bool Readable(int fd);

// Blocks in poll() until `fd` is ready or `deadline` has passed, or `interrupt_fd` (-1: none)
// becomes readable; false on the deadline, the interrupt or an error of poll(). For threads
// that may block (the pool's helper threads).
bool PollUntil(int fd, Readiness what, Clock::time_point deadline, int interrupt_fd = -1);

}  // namespace platform::pg::detail
