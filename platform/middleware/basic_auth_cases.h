#pragma once
// For tests: one table of Authorization headers and whether the Basic guard admits them, for
// a configured user and password. The guard's own test runs it against the check, the
// HTTP-level tests against a real server; each adds the cases only its layer has.
//
// Each refused case is refused for the one reason its name gives: the wrong scheme comes with
// Base64 of the right credentials, aligned as the right scheme's would be, so only the scheme
// check can refuse it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::middleware::testing {

struct BasicAuthCase {
  std::string name;
  std::optional<std::string> authorization;  // absent: no header at all
  bool granted;
};

// The cases for `user` and `password`, both non-empty, the user beginning with an ASCII
// letter.
std::vector<BasicAuthCase> BasicAuthCases(std::string_view user, std::string_view password);

}  // namespace platform::middleware::testing
