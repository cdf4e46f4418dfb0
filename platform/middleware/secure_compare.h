#pragma once
// Comparison of secrets whose duration does not depend on where, or whether, the texts
// differ, nor on their lengths. Pure; any thread.

#include <string_view>

namespace platform::middleware {

// True when `a` and `b` are equal. Both are hashed (SHA-256) and the digests compared with
// OpenSSL's constant-time comparison, so neither the content nor the length of the secret
// shows in the timing.
bool SecureEqual(std::string_view a, std::string_view b);

}  // namespace platform::middleware
