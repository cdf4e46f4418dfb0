#pragma once
// Failure recovery: an exception that escapes a later handler is caught and turned into an
// error, which ends the request through the application's error handler like any other
// (an internal error unless the thrown value carried an HTTP code). Nothing is printed.
//
// The error is the thrown platform::error::Error itself when one was thrown; for a
// std::exception it is a new error with its what() text; for anything else the text
// "unknown failure". Stack unwinding of a coroutine or thread being torn down is never
// swallowed. Faults that are no exceptions (a crash) cannot be caught.

#include "platform/http/handler.h"

namespace platform::middleware {

platform::http::Handler Recover();

}  // namespace platform::middleware
