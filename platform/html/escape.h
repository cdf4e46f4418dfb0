#pragma once
// Escaping text for HTML: what the template engine writes for an action in text or a quoted
// attribute value, and what pages built by hand write for the texts they are given.
//
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace platform::html {

// Appends `text` to `out` with < > & ' " written as "&lt;" "&gt;" "&amp;" "&#39;" "&#34;" and
// NUL as U+FFFD; every other byte as it is. Safe in element content and in attribute values
// quoted with either quote.
void AppendEscaped(std::string& out, std::string_view text);

// True when `text` holds a byte that AppendEscaped replaces (< > & ' " or NUL). Reads the text
// sixteen bytes at a time.
bool NeedsEscaping(std::string_view text);

// `text` escaped as AppendEscaped escapes it.
std::string Escaped(std::string_view text);

}  // namespace platform::html
