#pragma once
// The addresses readers type into the sign-up form, and the address of the reader's client.
// Internal to the newsletter. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace blog::services::newsletter {

// The longest address SMTP carries (RFC 5321: 254 characters in a path).
inline constexpr std::size_t kLongestAddress = 254;

// `typed` as an address to store and mail: blanks around it removed, the domain in lower case
// (the local part is the receiving server's and keeps its case). None unless it is
// local@domain in ASCII: a local part of 1 to 64 characters of letters, digits and
// !#$%&'*+/=?^_`{|}~- in dot-separated runs (no dot first, last or twice), a domain of at
// least two dot-separated labels of 1 to 63 letters, digits and hyphens (none first or last in
// a label), at most 254 characters in all. Quoted local parts, IP literals and non-ASCII
// addresses are refused: a mail server may not take them, and a reader may type them wrong.
std::optional<std::string> NormalizedAddress(std::string_view typed);

// The reader's address for the per-client limit: the connection's `peer`, unless it is one of
// `trusted` (the reverse proxies, TRUSTED_PROXIES): then, in the proxies' X-Forwarded-For
// (`forwarded`, comma-separated, each proxy adding its client at the end), the last address
// that is not a trusted proxy, so that a client cannot pick what it is counted as by adding
// addresses in front. An empty or malformed header leaves the peer.
std::string ClientAddress(std::string_view peer, std::string_view forwarded,
                          const std::vector<std::string>& trusted);

}  // namespace blog::services::newsletter
