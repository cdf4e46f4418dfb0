#pragma once
// Composing a message for SMTP (RFC 5322 with MIME): header fields whose text may be any
// UTF-8 (RFC 2047 encoded words), the date as mail writes it, and a body in two alternative
// forms, plain text and HTML, each in Base64 so that no line is too long for any server and
// no byte needs 8BITMIME.
//
// Pure functions; any thread.

#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace platform::smtp {

// The text of an unstructured header field (Subject) as it goes on the wire: printable ASCII
// stays as it is; anything else becomes RFC 2047 encoded words ("=?UTF-8?B?...?="), each at
// most 75 characters and holding whole UTF-8 characters, folded onto continuation lines
// (CR LF and a blank). Line breaks and other control characters in `text` become blanks, so a
// text can never add a header field.
std::string HeaderText(std::string_view text);

// A mailbox with a display name: `"Name" <address>` for a printable ASCII name (quoted,
// with '"' and '\' escaped), else the name as encoded words and then `<address>`; the bare
// `<address>` for an empty name. `address` must already be checked (no blanks, no line
// breaks, no angle brackets).
std::string Mailbox(std::string_view name, std::string_view address);

// The Date field's value for `when`, in UTC: "Tue, 01 Dec 2026 12:00:00 +0000".
std::string DateText(std::chrono::system_clock::time_point when);

struct HeaderField {
  std::string_view name;   // "Subject", "List-Unsubscribe", ...
  std::string_view value;  // as it goes on the wire (HeaderText for free text)
};

// The whole message: `headers` in order, then MIME-Version and a multipart/alternative body of
// `plain` (text/plain) and `html` (text/html), both UTF-8 in Base64 lines of 76 characters.
// Every line ends with CR LF. A header value's control characters become blanks.
std::string AlternativeMessage(std::span<const HeaderField> headers, std::string_view plain,
                               std::string_view html);

}  // namespace platform::smtp
