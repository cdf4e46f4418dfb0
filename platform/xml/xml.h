#pragma once
// Writing XML documents by hand: text and attribute values escaped, character data in CDATA
// sections, and whatever XML 1.0 cannot hold left out, so that any text a person or a
// database hands over makes a well-formed document.
//
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace platform::xml {

// Appends `text` escaped for element content and quoted attribute values (& < > " ' as
// entities). Characters XML 1.0 forbids (control characters other than tab, line feed and
// carriage return; U+FFFE, U+FFFF) are dropped, and bytes that are not UTF-8 become U+FFFD.
void AppendEscaped(std::string& out, std::string_view text);

// Appends `text` as one or more CDATA sections: a "]]>" inside is split across two sections,
// so it cannot end the data early. Forbidden characters and bad bytes as in AppendEscaped.
void AppendCDATA(std::string& out, std::string_view text);

// `text` with the forbidden characters dropped and bad bytes replaced, as above.
std::string Clean(std::string_view text);

}  // namespace platform::xml
