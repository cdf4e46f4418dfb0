#pragma once
// The request-target forms a server accepts (RFC 9112, section 3.2). Private to platform/http.

#include <optional>
#include <string>
#include <string_view>

namespace platform::http::detail {

struct RequestTarget {
  // The target in origin form: the path (always beginning with "/", or "*" for OPTIONS *)
  // and the query as sent.
  std::string origin;
  // From an absolute-form target: its authority, which replaces the Host header. Empty for
  // the other forms.
  std::string authority;
};

// Reads `target` as sent on the request line of a `method` request:
//  - origin-form ("/path?query"): taken as it is;
//  - absolute-form ("http://host:port/path?query", scheme http or https in any letter case):
//    the path and query (path "/" when empty) and the authority;
//  - asterisk-form ("*"): for OPTIONS only.
// Anything else (a path without its leading "/", authority-form, another scheme, user info in
// the authority, a fragment): nullopt, which the server answers with 400.
std::optional<RequestTarget> ParseRequestTarget(std::string_view method, std::string_view target);

// True when `text` is a valid Host value: empty, or a host name, IPv4 address or bracketed
// IP literal, optionally followed by ":" and a decimal port.
bool ValidHost(std::string_view text);

}  // namespace platform::http::detail
