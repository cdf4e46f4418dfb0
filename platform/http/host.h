#pragma once
// The Host request header, checked before anything is made from it.

#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

// `host` in lower case when it is a host name (letters, digits and "-" in dot-separated labels
// of 1 to 63 characters, 253 at most; no label starting or ending with "-"), an IPv4 address
// or an IPv6 address in brackets, optionally followed by ":" and a port of 1 to 5 digits
// (1-65535). Anything else (empty, blanks, "@", "/", a path, a second colon, ...) gives
// nullopt. A trailing dot of a fully qualified name is kept as sent.
std::optional<std::string> CheckedHost(std::string_view host);

}  // namespace platform::http
