// The tag scanner against what a browser's tokenizer finds, as a table: each input with the
// tags it holds, written "<name a=v b>" (start), "</name>" (end), "<name/>" (self-closing).

#include "platform/html/tags.h"

#include <gtest/gtest.h>

namespace platform::html {
namespace {

// The tags of `html` in the notation above; attribute values as written, without quotes.
std::string Tags(std::string_view html) {
  // Joins the tags with single blanks; text between them leaves no trace, so an input without tags
  // gives an empty string.
  std::string out;
  TagScanner scanner(html);
  while (auto tag = scanner.Next()) {
    if (!out.empty()) out += ' ';
    out += tag->end ? "</" : "<";
    out += tag->name;
    for (const Attribute& a : tag->attributes) {
      out += ' ';
      out += a.name;
      // An attribute's text is longer than its name only when a "=" was read. That tells ALT= from
      // a bare alt, though both have an empty value.
      if (a.text.size() > a.name.size()) out += "=" + std::string(a.value);
    }
    out += tag->self_closing ? "/>" : ">";
  }
  return out;
}

// Some rows show where the scan resumes. In "1 <2 <= 3" neither "<" is followed by a letter, so
// both are text. In the textarea row the img is skipped, and the end tag matches despite its
// capitals and the blank before its ">". The "scripts" row shows that a raw-text name must match
// in full, as the img after it is found.
TEST(TagScanner, FindsTagsAsABrowserDoes) {
  struct Case {
    std::string_view html, tags;
  } cases[] = {
      {"<p>text <img src=\"/a.png\" alt='x y'></p>", "<p> <img src=/a.png alt=x y> </p>"},
      {"<IMG SRC=/a.png ALT=>", "<IMG SRC=/a.png ALT=>"},
      {"<img\nsrc = \"a\"\talt>", "<img src=a alt>"},
      {"<br/><img src=a />", "<br/> <img src=a/>"},
      {"<img src=a/b.png>", "<img src=a/b.png>"},
      {"a < b and c<d", ""},
      {"1 <2 <= 3", ""},
      {"<!-- <img src=a> --><img src=b>", "<img src=b>"},
      {"<!-- never closed <img src=a>", ""},
      {"<!DOCTYPE html><p>", "<p>"},
      {"<![CDATA[<img src=a>]]><b>", "<b>"},
      {"<script>if (a<b) document.write('<img src=x>')</script><i>", "<script> </script> <i>"},
      {"<textarea><img src=x></TEXTAREA ><u>", "<textarea> </TEXTAREA> <u>"},
      {"<style>p>a{}</style>", "<style> </style>"},
      {"<script>never closed <img src=x>", "<script>"},
      {"<scripts><img src=x>", "<scripts> <img src=x>"},
      {"<img src=\"never closed>", ""},
      {"<img src=a", ""},
      {"<img =odd a=\"1\" a=\"2\">", "<img =odd a=1 a=2>"},
      {"</p><//>", "</p>"},
  };
  for (const Case& c : cases) {
    // Names the input in a failure message, as the rows have no names of their own.
    SCOPED_TRACE(c.html);
    EXPECT_EQ(Tags(c.html), c.tags);
  }
}

// The two letters before the tag make begin 2 instead of 0, so a position counted from the tag
// itself would fail.
TEST(TagScanner, PositionsAndAttributeTextPointIntoTheInput) {
  const std::string_view html = "ab<img class='wide' src=\"/x.png\" hidden>cd";
  TagScanner scanner(html);
  auto tag = scanner.Next();
  // ASSERT rather than EXPECT, as the lines below dereference the tag; the attribute count and the
  // src pointer are checked the same way before use.
  ASSERT_TRUE(tag);
  EXPECT_EQ(html.substr(tag->begin, tag->end_at - tag->begin),
            "<img class='wide' src=\"/x.png\" hidden>");
  ASSERT_EQ(tag->attributes.size(), 3u);
  EXPECT_EQ(tag->attributes[0].text, "class='wide'");
  // Without a "=" the attribute's text is the name alone and the value stays empty.
  EXPECT_EQ(tag->attributes[2].text, "hidden");
  EXPECT_EQ(tag->attributes[2].value, "");
  ASSERT_NE(tag->Find("src"), nullptr);
  EXPECT_EQ(tag->Find("SRC")->value, "/x.png") << "names are compared without case";
  EXPECT_EQ(tag->Find("alt"), nullptr);
  // Only "cd" is left after the tag, so the scan runs to the end and returns nothing.
  EXPECT_FALSE(scanner.Next());
}

}  // namespace
}  // namespace platform::html
