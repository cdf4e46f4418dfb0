/*
 * Runs the rest of the chain inside CatchFailures, so an exception thrown there returns as an
 * error status.
 */
#include "platform/middleware/recover.h"

#include "platform/http/catch_failures.h"
#include "platform/http/ctx.h"

namespace platform::middleware {

platform::http::Handler Recover() {
  return [](platform::http::Ctx& ctx) -> platform::error::Status {
    return platform::http::CatchFailures([&] { return ctx.Next(); });
  };
}

}  // namespace platform::middleware
