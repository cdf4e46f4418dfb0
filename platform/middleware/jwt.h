#pragma once
// JSON Web Token check (RFC 7519) for HS256, the only signing method accepted.
//
// For each request the filter does not skip, the "Authorization" header must be longer than
// the scheme ("Bearer") plus one character and begin with the scheme in any letter case; the
// rest, trimmed of white space, is the token. It must carry the header {"alg":"HS256"}, an
// HMAC-SHA256 signature under the signing key (compared in constant time) and claims whose
// "exp", "nbf" and "iat", where present, hold now. A valid token is stored with the request
// (Ctx::SetLocal under `context_key`, as a Token) and the request goes on. A failure ends the
// request with the error that `error_handler` makes of it.
//
// Failure texts: "Missing or malformed JWT" for a missing header, another scheme or an empty
// token; for a bad token one of the texts of VerifyHS256.
// An empty signing key accepts no token at all (anyone could sign with it).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/http/handler.h"

namespace platform::middleware {

inline constexpr std::string_view kMissingOrMalformedJWT = "Missing or malformed JWT";

// A checked token: its text and its two decoded JSON parts.
struct Token {
  std::string raw;
  std::string header;  // JSON object text
  std::string claims;  // JSON object text
};

struct JWTConfig {
  std::string signing_key{};  // the HMAC key bytes
  // True: this request is not checked and goes on. Null: every request is checked.
  std::function<bool(platform::http::Ctx&)> filter{};
  // Makes the error a failed check ends the request with. Null: the failure's text with
  // code 403.
  std::function<platform::error::Error(platform::http::Ctx&, const platform::error::Error&)>
      error_handler{};
  std::string auth_scheme = "Bearer";
  std::string context_key = "user";
  // The clock for the time claims; null: the system clock. For tests.
  std::function<std::chrono::system_clock::time_point()> now{};
};

// The token text of an "Authorization" header value, or null when the header is too short,
// has another scheme, or leaves an empty token.
std::optional<std::string_view> ExtractToken(std::string_view authorization,
                                             std::string_view scheme);

// Checks `token` as described above, at the moment `now`. Errors:
//   "token is malformed: <what>"            not three Base64url parts of JSON objects
//   "token is unverifiable: <what>"         another "alg" (also "none"), "crit", empty key
//   "token signature is invalid"
//   "token has invalid claims: token is expired" / "token is not valid yet" /
//       "token used before issued" / "<claim> is not a number"
platform::error::Result<Token> VerifyHS256(std::string_view token, std::string_view key,
                                           std::chrono::system_clock::time_point now);

// Signs `claims_json` (a JSON object text) with HS256 under `key`. For tests and tools.
std::string SignHS256(std::string_view claims_json, std::string_view key);

// The middleware. Read-only after construction; any thread.
platform::http::Handler JWT(JWTConfig config);

}  // namespace platform::middleware
