#pragma once
// Base64 in the two alphabets HTTP needs: standard with padding (RFC 4648 §4, Basic
// authentication) and URL-safe without padding (RFC 4648 §5, JSON Web Tokens).
// Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace platform::middleware {

// Standard alphabet, "=" padding required (length a multiple of 4). Null for any other
// character, misplaced or missing padding.
std::optional<std::string> DecodeStdBase64(std::string_view text);
std::string EncodeStdBase64(std::string_view bytes);

// URL-safe alphabet ("-", "_"), no padding. Null for any other character (also "=") or for a
// length that no encoding produces (a remainder of 1 after groups of 4).
std::optional<std::string> DecodeRawURLBase64(std::string_view text);
std::string EncodeRawURLBase64(std::string_view bytes);

}  // namespace platform::middleware
