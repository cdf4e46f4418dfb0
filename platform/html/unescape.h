#pragma once
// Decoding the character references of HTML text: what an editor of a document needs to read
// the characters that character data or an attribute value stands for.
//
// Pure; any thread.

#include <string>
#include <string_view>

namespace platform::html {

struct Unescaped {
  std::string text;
  // False when the text holds a named reference ("&name;") outside the known set below; it
  // is kept in `text` as written.
  bool complete = true;
};

// `html` with its character references decoded: numeric ones (&#60; &#x3c;; zero, a
// surrogate or a value past U+10FFFF gives U+FFFD) and the named ones that hand-written text
// uses (&amp; &lt; &gt; &quot; &apos; &nbsp; typographic quotes and dashes, arrows, &copy; and
// a few more, listed in unescape.cpp). A reference needs its closing ";"; an "&" that starts
// none is kept as it is.
Unescaped Unescape(std::string_view html);

}  // namespace platform::html
