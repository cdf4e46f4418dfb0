#pragma once
// Internal: waiting for a libpq socket to become readable or writable.

#include "platform/async/context.h"
#include "platform/error/error.h"

namespace platform::pg::detail {

enum class Readiness { kRead, kWrite };

// Waits until `fd` is ready. In a coroutine context the coroutine suspends on its own
// executor (the socket is watched, never closed: libpq owns it); in the background context the
// thread blocks in poll(). Returns the system's error text when the wait itself fails.
platform::error::Status WaitSocket(const platform::async::Context& ctx, int fd, Readiness what);

// True if `fd` has input (or EOF, or an error) right now, without waiting.
bool Readable(int fd);

}  // namespace platform::pg::detail
