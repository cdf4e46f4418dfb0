#include "platform/middleware/recover.h"

#include <cxxabi.h>

#include <boost/context/detail/exception.hpp>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/http/ctx.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace platform::middleware {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer does not know coroutine stacks, so the scopes an exception left there
// (in the frames it unwound and in the catching frame itself) stay poisoned and trip the next
// use. Once the exception is caught, that poison is stale: clear it around this frame.
__attribute__((noinline)) void ForgetUnwoundFrames() {
  char here;
  constexpr std::uintptr_t kBelow = 512 * 1024;
  constexpr std::uintptr_t kAbove = 4 * 1024;  // the catching lambda's frame
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(&here);
  ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(at - kBelow), kBelow + kAbove);
}
#else
void ForgetUnwoundFrames() {}
#endif

}  // namespace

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
      ForgetUnwoundFrames();
      return platform::error::Fail(e);
    } catch (const std::exception& e) {
      ForgetUnwoundFrames();
      return platform::error::Fail(std::string(e.what()));
    } catch (...) {
      ForgetUnwoundFrames();
      return platform::error::Fail("unknown failure");
    }
  };
}

}  // namespace platform::middleware
