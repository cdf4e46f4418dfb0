#pragma once
// Envelope address and server address checks of the SMTP client.

#include <span>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace platform::smtp {

// Fails when `address` (an envelope sender or recipient) holds a CR or an LF, which would
// let it smuggle a command into the conversation. `role` names it in the error text.
error::Status CheckEnvelopeAddress(std::string_view role, std::string_view address);
// The envelope of one message: the sender and each recipient checked as above, and at least
// one recipient ("smtp: no recipient").
error::Status CheckEnvelope(std::string_view from, std::span<const std::string> to);

struct HostPort {
  std::string host;  // brackets of an IPv6 literal removed
  std::string port;
};

// Splits "host:port" at the last colon, so "::1:25" and "[::1]:25" both give host "::1".
// Fails when there is no colon, the host or port is empty, or the port is not a number
// from 1 to 65535.
error::Result<HostPort> SplitAddress(std::string_view address);

}  // namespace platform::smtp
