#include "platform/smtp/runner.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <exception>
#include <optional>

#include "platform/async/yield.h"

namespace platform::smtp {

namespace {

// The TLS handshake runs on this stack; OpenSSL needs a few dozen kilobytes of it.
constexpr size_t kStackSize = 256 * 1024;

error::Status CallGuarded(const std::function<error::Status(const async::Context&)>& body,
                          const async::Context& ctx) {
  try {
    return body(ctx);
  } catch (const std::exception& e) {
    return error::Fail(std::string("smtp: ") + e.what());
  } catch (...) {
    return error::Fail("smtp: unknown failure");
  }
}

}  // namespace

error::Status RunOnCoroutine(const async::Context& ctx,
                             const std::function<error::Status(const async::Context&)>& body) {
  if (!ctx.IsBackground()) return CallGuarded(body, ctx);
  try {
    boost::asio::io_context loop(1);
    std::optional<error::Status> result;
    boost::asio::spawn(
        loop, std::allocator_arg, boost::context::protected_fixedsize_stack(kStackSize),
        [&](boost::asio::yield_context yield) {
          result = CallGuarded(body, async::FromYield(yield));
        },
        boost::asio::detached);
    // Returns once the coroutine and every handler it left behind (timers, closes) are done.
    loop.run();
    if (!result) return error::Fail("smtp: the conversation did not finish");
    return *result;
  } catch (const std::exception& e) {
    return error::Fail(std::string("smtp: ") + e.what());
  }
}

}  // namespace platform::smtp
