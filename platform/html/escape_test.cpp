#include "platform/html/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::html::AppendEscaped;
using platform::html::Escaped;

// Byte by byte, the plain definition that the block-wise escaper must match.
std::string Plain(std::string_view in) {
  std::string out;
  for (const char c : in) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\0':
        out += "\xEF\xBF\xBD";
        break;
      default:
        out += c;
    }
  }
  return out;
}

TEST(HTMLEscape, KnownAnswers) {
  struct Case {
    std::string_view text, escaped;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"<a href='x'>&\"", "&lt;a href=&#39;x&#39;&gt;&amp;&#34;"},
      {"a\0b"sv,
       "a\xEF\xBF\xBD"
       "b"},
      {"Привет & «ёлки»", "Привет &amp; «ёлки»"},
      {"&amp;", "&amp;amp;"},  // escaped again: the text is text, not markup
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(Escaped(c.text), c.escaped);
    std::string out = "<p>";
    AppendEscaped(out, c.text);
    EXPECT_EQ(out, "<p>" + std::string(c.escaped));
  }
}

// Texts are read in blocks of 16 bytes within pieces of 256: every length around those
// boundaries, with the bytes to replace at the start, the end, everywhere or nowhere.
TEST(HTMLEscape, EveryLengthAroundTheBlocksMatchesThePlainDefinition) {
  for (std::size_t len = 0; len <= 600; ++len) {
    std::string mixed;
    for (std::size_t i = 0; i < len; ++i) mixed += "<a&\"'\0\xD0\xB9>x"[i * 7 % 11];
    std::string edges(len, 'x');
    if (len > 0) edges.front() = '&', edges.back() = '"';
    for (const std::string& text : {mixed, edges, std::string(len, '&'), std::string(len, 'y')}) {
      SCOPED_TRACE(std::to_string(len) + " bytes from " + text.substr(0, 8));
      EXPECT_EQ(Escaped(text), Plain(text));
    }
  }
}

}  // namespace
