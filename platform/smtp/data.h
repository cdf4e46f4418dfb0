#pragma once
// The DATA phase encoding of the SMTP client.

#include <string>
#include <string_view>

namespace platform::smtp {

// The bytes that go out after DATA for `message`, up to and including the final ".": every
// line break (CR LF, bare LF or bare CR) becomes CR LF, a line beginning with "." gets a
// second ".", a CR LF is added when the message does not end with a line break, and the
// line "." ends the data. So no byte sequence of the message can end the data early.
std::string EncodeData(std::string_view message);

}  // namespace platform::smtp
