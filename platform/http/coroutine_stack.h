#pragma once
// Stacks for the connections' coroutines. Private to platform/http.

#include <boost/context/protected_fixedsize_stack.hpp>
#include <cstddef>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace platform::http::detail {

// Coroutine stacks with guard pages. Under AddressSanitizer the shadow of a stack is cleared
// when it is handed out and returned: a new mapping at the address of an old stack would
// otherwise inherit the old frames' poison and report errors that are not there.
class CoroutineStack {
 public:
  static constexpr std::size_t kBytes = 512 * 1024;  // virtual; pages are touched on use

  boost::context::stack_context allocate() {
    boost::context::stack_context sc = inner_.allocate();
    Unpoison(sc);
    return sc;
  }
  void deallocate(boost::context::stack_context& sc) noexcept {
    Unpoison(sc);
    inner_.deallocate(sc);
  }

 private:
  static void Unpoison([[maybe_unused]] const boost::context::stack_context& sc) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(sc.sp) - sc.size, sc.size);
#endif
  }
  boost::context::protected_fixedsize_stack inner_{kBytes};
};

}  // namespace platform::http::detail
