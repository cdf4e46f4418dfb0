#pragma once
// The one place where an exception that escapes a handler becomes an error: the server's
// guard around the handler chain and the error handler, and the recovery middleware, all go
// through CatchFailures.

#include <cxxabi.h>

#include <boost/context/detail/exception.hpp>
#include <exception>
#include <string>

#include "platform/async/unwound.h"
#include "platform/error/error.h"

namespace platform::http {

// Runs `f` (returning a Status) and gives its status, or for an exception that escapes it the
// error: the thrown platform::error::Error itself, a std::exception's what() text, else
// "unknown failure". The unwinding of a coroutine (Boost.Context's forced_unwind) or of a
// thread (cancellation) being torn down is never caught. Any thread.
template <typename F>
platform::error::Status CatchFailures(F&& f) {
  try {
    return f();
  } catch (const boost::context::detail::forced_unwind&) {
    // A suspended coroutine being destroyed unwinds its stack with this; swallowing it would
    // resume a dead coroutine.
    throw;
  } catch (const abi::__forced_unwind&) {
    throw;  // thread cancellation, likewise
  } catch (const platform::error::Error& error) {
    platform::async::ForgetUnwoundFrames();
    return platform::error::Fail(error);
  } catch (const std::exception& e) {
    platform::async::ForgetUnwoundFrames();
    return platform::error::Fail(std::string(e.what()));
  } catch (...) {
    platform::async::ForgetUnwoundFrames();
    return platform::error::Fail("unknown failure");
  }
}

}  // namespace platform::http
