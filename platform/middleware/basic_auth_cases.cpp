/*
 * Builds a table of Authorization headers from one user and password, with the expected answer
 * beside each. The cases vary the scheme, the credentials before encoding, or the encoded text.
 */
#include "platform/middleware/basic_auth_cases.h"

#include <cctype>

#include "platform/middleware/base64.h"

namespace platform::middleware::testing {

std::vector<BasicAuthCase> BasicAuthCases(std::string_view user, std::string_view password) {
  const std::string u(user), p(password);
  const std::string pair = EncodeStdBase64(u + ":" + p);
  auto basic = [](std::string_view credentials) { return "Basic " + EncodeStdBase64(credentials); };
  std::string other_case_user = u;
  // Flips the case of the first letter; u[0] needs a non-empty user, and a first character without
  // case would leave the right user name in a case marked as refused.
  other_case_user[0] = static_cast<char>(std::isupper(static_cast<unsigned char>(u[0]))
                                             ? std::tolower(static_cast<unsigned char>(u[0]))
                                             : std::toupper(static_cast<unsigned char>(u[0])));
  // An empty password would make p.size() - 1 wrap and spoil the cut password case. Cutting one
  // character from the encoded pair leaves a length that is no multiple of 4, which the decoder
  // refuses; the plain text credentials hold a ":", which is outside the alphabet.
  return {
      {"right", "Basic " + pair, true},
      {"scheme in any letter case", "bAsIc " + pair, true},
      // Only "basic" is compared: the sixth character is not looked at.
      {"another sixth character", "Basic_" + pair, true},
      {"another scheme of six characters", "Token " + pair, false},
      {"a scheme one letter off", "Basix " + pair, false},
      {"a longer scheme", "Bearer " + pair, false},
      {"no header", std::nullopt, false},
      {"empty header", "", false},
      {"scheme only", "Basic", false},
      {"scheme and a blank", "Basic ", false},
      {"wrong password", basic(u + ":x" + p), false},
      {"password with more after it", basic(u + ":" + p + ":"), false},
      {"password cut", basic(u + ":" + p.substr(0, p.size() - 1)), false},
      {"wrong user", basic("x" + u + ":" + p), false},
      {"user in other letter case", basic(other_case_user + ":" + p), false},
      {"no colon", basic(u + p), false},
      {"empty pair", basic(":"), false},
      {"user only", basic(u + ":"), false},
      {"password only", basic(":" + p), false},
      {"Base64 cut short", "Basic " + pair.substr(0, pair.size() - 1), false},
      {"not Base64", "Basic !!!not-base64!!!", false},
      {"credentials in plain text", "Basic " + u + ":" + p, false},
  };
}

}  // namespace platform::middleware::testing
