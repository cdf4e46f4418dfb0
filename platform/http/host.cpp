/*
 * Lower-cases a copy of the host, then picks one of three checks: IPv6 for a leading bracket, IPv4
 * for digits and dots alone, otherwise a name. A port is checked apart from the host. Success
 * returns the whole lower-cased text, port and brackets included.
 */
#include "platform/http/host.h"

#include <arpa/inet.h>

namespace platform::http {

namespace {

// Upper case is refused here, so callers must lower-case first, as CheckedHost does.
bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool ValidName(std::string_view name) {
  // One trailing dot is dropped before the length check and does not count towards the 253.
  if (name.ends_with(".")) name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  while (!name.empty()) {
    const std::size_t dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!IsAlnum(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
    if (name.empty()) return false;  // "a..b" or a lone trailing dot after the strip
  }
  return true;
}

bool ValidPort(std::string_view port) {
  // Five digits cap the value at 99999, so the sum cannot overflow. Leading zeros pass: "00080"
  // reads as 80.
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
  // The first colon splits the text, so in "localhost:80:80" the port is "80:80" and fails on its
  // colon.
  const std::size_t colon = rest.find(':');
  name = rest.substr(0, colon);
  if (colon != std::string_view::npos && !ValidPort(rest.substr(colon + 1))) return std::nullopt;
  // Dotted digits are an IPv4 address, and must be a whole one ("1.2.3" is neither).
  if (name.find_first_not_of("0123456789.") == std::string_view::npos) {
    // An empty name lands here too, as the search finds no other character; inet_pton then refuses
    // it, which rejects "" and ":8080".
    in_addr parsed{};
    if (inet_pton(AF_INET, std::string(name).c_str(), &parsed) != 1) return std::nullopt;
    return lower;
  }
  if (!ValidName(name)) return std::nullopt;
  return lower;
}

}  // namespace platform::http
