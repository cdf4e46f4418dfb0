#pragma once
// The Host request header, checked before anything is made from it.

#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

// `host` in lower case when it is a host as RFC 3986 writes one: a reg-name (letters, digits,
// "-", ".", "_", "~", the sub-delimiters "!$&'()*+,;=" and percent-encoded octets; 1 to 255
// characters: "blog_app" is one), an IPv4 address (dotted digits must be a whole one) or an
// IPv6 address in brackets, optionally followed by ":" and a port from 1 to 65535 (an empty
// port is dropped). Anything else (empty, blanks, "@", "/", a path, a second colon, a port
// past 65535, ...) gives nullopt. A trailing dot of a fully qualified name is kept as sent.
std::optional<std::string> CheckedHost(std::string_view host);

}  // namespace platform::http
