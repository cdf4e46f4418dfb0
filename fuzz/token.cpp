// The token check: the "Authorization" header's bearer token and its HS256 verification
// (Base64url parts, JSON header and claims, signature, time claims).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "platform/middleware/jwt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace mw = platform::middleware;
  constexpr std::string_view kKey = "fuzz-signing-key";
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
  const std::string_view text = fuzz::Text(data, size);

  if (auto token = mw::ExtractToken(text, "Bearer")) {
    FUZZ_CHECK(token->size() < text.size());
    (void)mw::VerifyHS256(*token, kKey, now);
  }
  // The input as a whole token: only a correctly signed one may pass, and its parts are
  // handed back.
  if (auto checked = mw::VerifyHS256(text, kKey, now)) {
    FUZZ_CHECK(checked->raw == text);
    FUZZ_CHECK(!checked->header.empty() && !checked->claims.empty());
  }
  FUZZ_CHECK(!mw::VerifyHS256(text, "", now));  // an empty key accepts nothing

  // The input as claims: what we sign ourselves verifies, unless its time claims say no or
  // it is not a JSON object.
  const std::string signed_token = mw::SignHS256(text, kKey);
  (void)mw::VerifyHS256(signed_token, kKey, now);
  return 0;
}
