/*
 * Runs small documents through the reader and compares the texts, names and error messages that
 * come out. Most cases go through one helper that walks a whole document and turns an error into
 * an ordinary result string, so good and bad documents fit the same table. The exact messages
 * include libxml2's own wording and positions, so they depend on the library as well as on the
 * reader.
 */
#include "platform/xmlstream/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::xmlstream::Node;
using platform::xmlstream::Reader;

// The text of every <t> element, or the first error's text.
std::vector<std::string> Texts(const std::string& document, std::size_t limit = 1 << 20) {
  auto reader = Reader::OpenMemory(document);
  EXPECT_TRUE(reader);
  std::vector<std::string> out;
  while (true) {
    auto more = (*reader)->Next();
    if (!more) return {"error: " + more.error().Text()};
    if (!*more) return out;
    if ((*reader)->Kind() == Node::kStart && (*reader)->Name() == "t") {
      auto text = (*reader)->ReadText(limit);
      if (!text) return {"error: " + text.error().Text()};
      out.push_back(*text);
    }
  }
}

TEST(XmlStreamTest, TextsAndErrors) {
  struct Case {
    const char* name;
    std::string document;
    std::vector<std::string> want;
  };
  // The columns count from 1 and show where the parser stood. The mismatched line has 10
  // characters and is reported at column 11, just past the wrong end tag; the bad byte follows 6
  // characters and is reported at column 7 itself.
  const std::vector<Case> cases = {
      {"text and references", "<r><t>a &amp; b &lt;c&gt; &#1071;</t></r>", {"a & b <c> Я"}},
      {"CDATA kept exactly",
       "<r><t><![CDATA[<p>\"x\" \\n \\\\</p>]]></t></r>",
       {"<p>\"x\" \\n \\\\</p>"}},
      // WordPress writes "]]>" inside a CDATA section as two sections.
      {"CDATA split around ]]>", "<r><t><![CDATA[a]]]]><![CDATA[>b]]></t></r>", {"a]]>b"}},
      {"empty and nested", "<r><t/><t>x<b>y</b>z</t></r>", {"", "xyz"}},
      {"mismatched tags",
       "<r>\n  <t>x</u>\n</r>",
       {"error: line 2, column 11: Opening and ending tag mismatch: t line 2 and u"}},
      {"not UTF-8",
       "<r><t>\xff</t></r>",
       {"error: line 1, column 7: Input is not proper UTF-8, indicate encoding !"}},
      {"unfinished",
       "<r><t>x</t>",
       {"error: line 1, column 12: Extra content at the end of the document"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Texts(c.document), c.want);
  }
}

TEST(XmlStreamTest, TextOverTheLimit) {
  EXPECT_EQ(Texts("<r>\n<t>abcdef</t></r>", 5),
            std::vector<std::string>{"error: line 2, column 18: text of <t> longer than 5 bytes"});
}

// An external entity names a file of the machine: it is never read, whatever the document asks.
TEST(XmlStreamTest, ExternalEntitiesAreNeverRead) {
  const std::string document =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>\n"
      "<r><t>[&x;]</t></r>";
  // The unresolved reference arrives as a node that is not text, so ReadText joins only the
  // brackets around it. Had the file been read, its content would stand between them.
  const auto got = Texts(document);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "[]");
}

TEST(XmlStreamTest, NamesAndAttributes) {
  auto reader = Reader::OpenMemory(
      "<rss xmlns:wp=\"http://wordpress.org/export/1.2/\"><wp:post_id "
      "a=\"1\">7</wp:post_id></rss>");
  ASSERT_TRUE(reader);
  ASSERT_TRUE(*(*reader)->Next());
  EXPECT_EQ((*reader)->Name(), "rss");
  EXPECT_EQ((*reader)->Depth(), 0);
  ASSERT_TRUE(*(*reader)->Next());
  EXPECT_EQ((*reader)->Name(), "wp:post_id");
  EXPECT_EQ((*reader)->LocalName(), "post_id");
  EXPECT_EQ((*reader)->NamespaceURI(), "http://wordpress.org/export/1.2/");
  EXPECT_EQ((*reader)->Attribute("a"), "1");
  EXPECT_EQ((*reader)->Attribute("b"), "");
  EXPECT_EQ(*(*reader)->ReadText(10), "7");
}

TEST(XmlStreamTest, MissingFile) {
  auto reader = Reader::OpenFile("/nonexistent/export.xml");
  // Must stop the test here, since the next line reads an error that exists only when opening
  // failed.
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().Text(), "open /nonexistent/export.xml: No such file or directory");
}

}  // namespace
