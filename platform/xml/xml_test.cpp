/*
 * Tests the XML writing functions in two ways: a table of exact outputs for chosen inputs, and
 * random byte strings put into a document that pugixml must parse. The second test compares the
 * parsed text with Clean's result after normalising line ends, so it checks AppendEscaped and
 * AppendCDATA against Clean as well as against the parser.
 */
#include "platform/xml/xml.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <random>

namespace platform::xml {
namespace {

TEST(XML, EscapesAndCleans) {
  struct Case {
    // An empty cdata means that the CDATA form is not compared. It cannot be a real expectation,
    // because AppendCDATA writes the opening and closing marks even for empty text.
    std::string in, escaped, cdata;
  };
  // Bad bytes are replaced one at a time: the three-byte surrogate fails to decode at its first
  // byte, then at each byte left over, giving three U+FFFD. In the control-character case the
  // explicit length keeps the embedded NUL and also takes in the literal's closing NUL; both are
  // dropped.
  const Case cases[] = {
      {"plain", "plain", "<![CDATA[plain]]>"},
      {"a<b & \"c\" 'd'>", "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;",
       "<![CDATA[a<b & \"c\" 'd'>]]>"},
      {"Привет, мир", "Привет, мир", "<![CDATA[Привет, мир]]>"},
      {"x]]>y", "x]]&gt;y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
      {"]]>]]>", "]]&gt;]]&gt;", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
      {std::string("a\0b\x01\x1f\tc\r\n", 10), "ab\tc\r\n", "<![CDATA[ab\tc\r\n]]>"},
      {"\xEF\xBF\xBE\xEF\xBF\xBFok", "ok", "<![CDATA[ok]]>"},                    // U+FFFE, U+FFFF
      {"\xFFz", "\xEF\xBF\xBDz", "<![CDATA[\xEF\xBF\xBDz]]>"},                   // a stray byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", ""},              // a surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", ""},                              // overlong "/"
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "<![CDATA[\xF0\x9F\x98\x80]]>"},  // emoji kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string escaped;
    AppendEscaped(escaped, c.in);
    EXPECT_EQ(escaped, c.escaped);
    if (!c.cdata.empty()) {
      std::string cdata;
      AppendCDATA(cdata, c.in);
      EXPECT_EQ(cdata, c.cdata);
    }
  }
}

// Whatever the bytes, the document parses and gives back the cleaned text.
TEST(XML, AnyBytesMakeAWellFormedDocument) {
  // A fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 64);
    // Mixed in because purely random bytes would seldom form "]]>" or a valid two-byte letter.
    static const std::string_view kPieces[] = {"]]>", "<", "&", "\"", "ё", "\xFF", "\x01", "]"};
    for (int i = 0; i < n; ++i) {
      if (rng() % 2) {
        text += kPieces[rng() % std::size(kPieces)];
      } else {
        text += static_cast<char>(rng() % 256);
      }
    }
    std::string doc = "<r a=\"";
    // The attribute value is covered by the parse succeeding; it is not compared afterwards.
    AppendEscaped(doc, text);
    doc += "\"><t>";
    AppendEscaped(doc, text);
    doc += "</t><c>";
    AppendCDATA(doc, text);
    doc += "</c></r>";
    pugi::xml_document parsed;
    // c_str() is enough because NUL bytes have been dropped from the text. Without
    // parse_ws_pcdata, pugixml would discard a text made of blanks alone and the comparison for
    // "t" would fail.
    const auto result =
        parsed.load_string(doc.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
    ASSERT_TRUE(result) << result.description() << " in " << doc;
    // pugixml normalises line ends as XML does: compare with that done to the cleaned text.
    std::string want = Clean(text);
    std::string normalised;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (want[i] == '\r') {
        normalised += '\n';
        // Skips the line feed of a CR LF pair so that it counts once: "a\r\nb\rc" becomes
        // "a\nb\nc".
        if (i + 1 < want.size() && want[i + 1] == '\n') ++i;
      } else {
        normalised += want[i];
      }
    }
    // A split CDATA is several nodes; their data together is the text.
    const auto joined = [](const pugi::xml_node& node) {
      std::string all;
      for (const auto& child : node.children()) all += child.value();
      return all;
    };
    EXPECT_EQ(joined(parsed.child("r").child("t")), normalised);
    EXPECT_EQ(joined(parsed.child("r").child("c")), normalised);
  }
}

}  // namespace
}  // namespace platform::xml
