/*
 * Clears stale AddressSanitizer poison over a range measured from a local variable's address;
 * other builds get an empty function.
 */
#include "platform/async/unwound.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace platform::async {

#if defined(__SANITIZE_ADDRESS__)
__attribute__((noinline)) void ForgetUnwoundFrames(std::uintptr_t bottom) {
  char here;
  constexpr std::uintptr_t kBelow = 512 * 1024;
  constexpr std::uintptr_t kAbove = 4 * 1024;  // the caller's frame
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(&here);
  // A bottom of 0, or one not below this frame, falls back to kBelow.
  const std::uintptr_t low = bottom != 0 && bottom < at ? bottom : at - kBelow;
  ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(low), at + kAbove - low);
}
#else
void ForgetUnwoundFrames(std::uintptr_t) {}
#endif

}  // namespace platform::async
