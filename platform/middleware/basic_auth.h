#pragma once
// HTTP Basic authentication for one user.
//
// The "Authorization" header must be longer than 6 characters and begin with "basic" in any
// letter case; the text from its seventh character on is decoded as standard Base64 and split
// at the first ":" into user and password. Both are compared with the configured ones in
// constant time. A granted request goes on; any other (no header, another scheme, bad
// Base64, no ":", wrong user or password) is answered here with status 401, the header
// "WWW-Authenticate: basic realm=<realm>" and the body "Unauthorized".
//
// When the configured user or password is empty the guard admits nobody: an empty
// credential would otherwise let anyone in with "Authorization: Basic Og==".

#include <string>
#include <string_view>

#include "platform/http/handler.h"

namespace platform::middleware {

struct BasicAuthConfig {
  std::string user{};
  std::string password{};
  std::string realm = "Restricted";
};

// Whether the header value grants access under `config` (the whole check above).
bool BasicAuthGranted(const BasicAuthConfig& config, std::string_view authorization);

// The guard. Read-only after construction: one instance may serve many routes and threads.
platform::http::Handler BasicAuth(BasicAuthConfig config);

}  // namespace platform::middleware
