#pragma once
// The "uri" rule: does a text name a resource as an absolute URI or an absolute path?

#include <string_view>

namespace platform::validate {

// True when, after cutting `text` at its first "#", what remains
//   - is not empty,
//   - holds no control character (bytes 0x00-0x1F and 0x7F),
//   - has only well-formed percent escapes ("%" and two hex digits),
//   - and is either an absolute URI (a scheme of a letter followed by letters, digits, "+",
//     "-" or ".", then ":") or an absolute path beginning with "/".
// For an absolute URI whose rest begins with "//", the authority up to the next "/" or "?"
// must be well formed: optional user information of allowed characters before the last "@",
// then a host (a name of allowed characters, or a bracketed IPv6 literal) and an optional
// ":" with decimal digits. Pure; any thread.
bool IsURI(std::string_view text);

}  // namespace platform::validate
