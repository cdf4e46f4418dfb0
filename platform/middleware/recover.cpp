#include "platform/middleware/recover.h"

#include <cxxabi.h>

#include <exception>

#include "platform/http/ctx.h"

namespace platform::middleware {

platform::http::Handler Recover() {
  return [](platform::http::Ctx& ctx) -> platform::error::Status {
    try {
      return ctx.Next();
    } catch (const abi::__forced_unwind&) {
      throw;  // thread cancellation must keep unwinding
    } catch (...) {
      // Rethrows a coroutine's forced unwind; turns everything else into its error (and keeps
      // AddressSanitizer's view of the coroutine stack sound after the unwinding).
      return platform::error::Fail(platform::http::ErrorFromCurrentException());
    }
  };
}

}  // namespace platform::middleware
