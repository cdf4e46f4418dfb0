#include "platform/middleware/recover.h"

#include <cxxabi.h>

#include <boost/context/detail/exception.hpp>
#include <exception>
#include <string>

#include "platform/http/ctx.h"

namespace platform::middleware {

platform::http::Handler Recover() {
  return [](platform::http::Ctx& ctx) -> platform::error::Status {
    try {
      return ctx.Next();
    } catch (const boost::context::detail::forced_unwind&) {
      // A suspended coroutine being destroyed unwinds its stack with this; swallowing it
      // would resume a dead coroutine.
      throw;
    } catch (const abi::__forced_unwind&) {
      throw;  // thread cancellation, likewise
    } catch (const platform::error::Error& e) {
      return platform::error::Fail(e);
    } catch (const std::exception& e) {
      return platform::error::Fail(std::string(e.what()));
    } catch (...) {
      return platform::error::Fail("unknown failure");
    }
  };
}

}  // namespace platform::middleware
