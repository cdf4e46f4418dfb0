#pragma once
// Stacks for stackful coroutines (boost::asio::spawn's stack allocator), with guard pages.
//
// AddressSanitizer does not know coroutine stacks: a new mapping at the address of an old
// stack would inherit the old frames' poison and report errors that are not there. Under it,
// a stack's shadow is cleared when the stack is handed out and when it is returned.
//
//   asio::spawn(io, std::allocator_arg, CoroutineStack(512 * 1024), body, done);

#include <boost/context/protected_fixedsize_stack.hpp>
#include <cstddef>
#include <cstdint>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace platform::async {

class CoroutineStack {
 public:
  // Stacks of `bytes` (virtual; pages are touched on use). When `bottom` is given, the lowest
  // address of each stack handed out is written there, for a caller that clears dead frames.
  explicit CoroutineStack(std::size_t bytes, std::uintptr_t* bottom = nullptr)
      : inner_(bytes), bottom_(bottom) {}

  boost::context::stack_context allocate() {
    boost::context::stack_context sc = inner_.allocate();
    if (bottom_ != nullptr) *bottom_ = reinterpret_cast<std::uintptr_t>(sc.sp) - sc.size;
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
  boost::context::protected_fixedsize_stack inner_;
  std::uintptr_t* bottom_;
};

}  // namespace platform::async
