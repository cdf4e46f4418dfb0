#pragma once
// Frames an exception unwound on a coroutine stack, and AddressSanitizer.
//
// AddressSanitizer does not know coroutine stacks, so the scopes an exception left there (in
// the frames it unwound and in the catching frame itself) keep their poison, and the next use
// of that memory trips over it. Once the exception is caught, or a coroutine's job is over,
// that poison is stale.

#include <cstdint>

namespace platform::async {

// Clears AddressSanitizer's poison of the stack below the caller's frame, down to `bottom`
// when it is given (the lowest address of the coroutine's stack), else 512 KiB down (no
// coroutine stack is larger), and of the caller's own frame. Call it where the exception was
// caught, or between jobs, on the stack it crossed; nothing below the caller may be live.
// Does nothing in a build without AddressSanitizer. Any thread.
void ForgetUnwoundFrames(std::uintptr_t bottom = 0);

}  // namespace platform::async
