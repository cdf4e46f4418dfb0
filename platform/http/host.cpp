/*
 * Lower-cases the host first, then splits off the port and judges the rest by its shape: bracketed
 * IPv6, dotted-digit IPv4 or a name. The character helpers accept only lower-case letters, so they
 * depend on that first step. For addresses inet_pton decides, and its parsed result is discarded.
 */
#include "platform/http/host.h"

#include <arpa/inet.h>

namespace platform::http {

namespace {

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A reg-name of RFC 3986 (lower case by now): unreserved characters, sub-delimiters and
// percent-encoded octets, 1 to 255 of them.
bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (IsAlnum(c) || std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos) {
      continue;
    }
    // The bounds test precedes the reads of both hex digits: in "a%4", i is 1 and i + 2 equals the
    // size 3, so the name is refused.
    if (c != '%' || i + 2 >= name.size() || !IsHex(name[i + 1]) || !IsHex(name[i + 2])) {
      return false;
    }
    i += 2;
  }
  return true;
}

bool ValidPort(std::string_view port) {
  // At most five digits keep value within 99999, so it cannot overflow; leading zeros pass, as in
  // "00080".
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

std::optional<std::string> CheckedHost(std::string_view host) {
  std::string lower(host);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  // An empty port is no port (RFC 3986 allows "host:").
  if (lower.ends_with(":")) lower.pop_back();
  std::string_view rest = lower;
  std::string_view name;
  if (rest.starts_with("[")) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string address(rest.substr(1, close - 1));
    in6_addr parsed{};
    if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return std::nullopt;
    rest.remove_prefix(close + 1);
    if (!rest.empty() && (!rest.starts_with(":") || !ValidPort(rest.substr(1)))) {
      return std::nullopt;
    }
    return lower;
  }
  // Splitting at the first colon leaves "80:80" as the port of "localhost:80:80", which ValidPort
  // refuses at its colon.
  const std::size_t colon = rest.find(':');
  name = rest.substr(0, colon);
  if (colon != std::string_view::npos && !ValidPort(rest.substr(colon + 1))) return std::nullopt;
  // Dotted digits are an IPv4 address, and must be a whole one ("1.2.3" is neither).
  if (name.find_first_not_of("0123456789.") == std::string_view::npos) {
    // An empty name gets here too, and inet_pton refuses it.
    in_addr parsed{};
    if (inet_pton(AF_INET, std::string(name).c_str(), &parsed) != 1) return std::nullopt;
    return lower;
  }
  if (!ValidName(name)) return std::nullopt;
  return lower;
}

}  // namespace platform::http
