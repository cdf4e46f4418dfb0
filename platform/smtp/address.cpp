/*
 * Checks envelope and server address text before it is used in an SMTP conversation. The envelope
 * check stops at the first failure: the sender, then an empty list, then the recipients in order.
 * The port is parsed only to prove its range and is handed on as text.
 */
#include "platform/smtp/address.h"

#include <charconv>

namespace platform::smtp {

error::Status CheckEnvelopeAddress(std::string_view role, std::string_view address) {
  if (address.find_first_of("\r\n") != std::string_view::npos) {
    return error::Fail("smtp: the envelope " + std::string(role) + " " + error::Quote(address) +
                       " contains a line break");
  }
  return {};
}

error::Status CheckEnvelope(std::string_view from, std::span<const std::string> to) {
  if (auto s = CheckEnvelopeAddress("sender", from); !s) return s;
  if (to.empty()) return error::Fail("smtp: no recipient");
  for (const auto& recipient : to) {
    if (auto s = CheckEnvelopeAddress("recipient", recipient); !s) return s;
  }
  return {};
}

error::Result<HostPort> SplitAddress(std::string_view address) {
  auto bad = [&](std::string_view why) {
    return error::Fail("smtp: bad server address " + error::Quote(address) + ": " +
                       std::string(why));
  };
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return bad("no port");
  std::string_view host = address.substr(0, colon);
  const std::string_view port = address.substr(colon + 1);
  // The size test guards front() and back(), which are undefined on the empty host of ":25". "[]"
  // is stripped to nothing and then fails as "no host".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) return bad("no host");
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  // from_chars stops quietly at the first non-digit, so "25x" is caught only by comparing `end`;
  // "70000" parses and fails on the range.
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || number == 0 ||
      number > 65535) {
    return bad("the port is not a number from 1 to 65535");
  }
  return HostPort{std::string(host), std::string(port)};
}

}  // namespace platform::smtp
