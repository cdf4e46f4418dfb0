#include "internal/services/env/checks.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include "platform/csrf/origin.h"
#include "platform/error/error.h"

namespace blog::services::env::checks {

using platform::error::Quote;

namespace {

// A decimal number from `least` to 65535, digits only.
bool IsPort(std::string_view text, unsigned least) {
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && port >= least &&
         port <= 65535;
}

}  // namespace

Failure Range::operator()(std::int64_t value) const {
  if (value >= least && value <= most) return std::nullopt;
  return "must be between " + std::to_string(least) + " and " + std::to_string(most) + ", not " +
         std::to_string(value);
}

Failure Choice::operator()(const std::string& value) const {
  if (std::find(allowed.begin(), allowed.end(), value) != allowed.end()) return std::nullopt;
  std::string names;
  for (std::string_view name : allowed) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return "is not one of " + names + ": " + Quote(value);
}

Failure PortCheck::operator()(const std::string& value) const {
  if (value.empty() || IsPort(value, 0)) return std::nullopt;
  return "is not a port number (0 to 65535): " + Quote(value);
}

Failure PortsCheck::operator()(const std::string& value) const {
  std::string_view rest = value;
  bool ok = true;
  while (ok && !rest.empty()) {
    const std::size_t comma = rest.find(',');
    ok = IsPort(rest.substr(0, comma), 1);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (comma != std::string_view::npos && rest.empty()) ok = false;
  }
  if (ok) return std::nullopt;
  return "is not a port number (1 to 65535) or a comma-separated list of them: " + Quote(value);
}

Failure IPv4Check::operator()(const std::string& value) const {
  in_addr address{};
  if (value.empty() || value == "localhost" || ::inet_pton(AF_INET, value.c_str(), &address) == 1)
    return std::nullopt;
  return "is not an IPv4 address such as 127.0.0.1: " + Quote(value);
}

Failure TimeZoneCheck::operator()(const std::string& value) const {
  if (value.empty()) return std::nullopt;
  const bool chars_ok = std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '+' || c == '-' || c == '/';
  });
  // Parts between the slashes are names: none empty.
  const bool parts_ok =
      value.front() != '/' && value.back() != '/' && value.find("//") == std::string::npos;
  if (value.size() <= 64 && chars_ok && parts_ok) return std::nullopt;
  return "is not a time zone name such as Europe/Moscow: " + Quote(value);
}

Failure OriginCheck::operator()(const std::string& value) const {
  if (value.empty()) return std::nullopt;
  auto origin = platform::csrf::ParseOrigin(value);
  if (origin) return std::nullopt;
  return "is not an origin such as https://quorvale.ru: " + origin.error().Text();
}

}  // namespace blog::services::env::checks
