#pragma once
// Template text as a browser reads it, in code points: UTF-8 decoding, and the character
// references that a browser decodes in an attribute value before it reads the value as a URL
// or a script. The context scanners judge what comes next from these code points, not from
// the bytes as written. Internal to platform/tmpl.

#include <string>
#include <string_view>

namespace platform::tmpl::detail {

// Stands for a named character reference whose character this engine does not know (it knows
// every one that decodes to ASCII or to a blank a script skips, and the Latin-1 ones). The
// scanners treat it as a character that could be anything but ASCII punctuation.
inline constexpr char32_t kUnknownChar = 0x110000;

// Appends the code points of UTF-8 text `s` to `out`; a byte that starts no valid sequence
// reads as U+FFFD, as a browser reads it.
void DecodeUTF8(std::string_view s, std::u32string& out);

// Appends the code points of `s`, a piece of an attribute value, to `out` with its character
// references decoded as a browser decodes them in an attribute value: named ("&quot;",
// "&apos;"; the Latin-1 names also without ";" unless a letter, digit or "=" follows) and
// numeric ("&#34;", "&#x22;", with or without ";"). Returns true when `s` ends inside a
// reference that text after it could still change ("&", "&#3", "&amp"): what it decodes to
// depends on what follows.
bool DecodeAttrValue(std::string_view s, std::u32string& out);

}  // namespace platform::tmpl::detail
