#include "platform/frontmatter/frontmatter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::frontmatter::Kind;
using platform::frontmatter::Parse;

// The second "---" sits in the body and has to stay there: the first closing fence ends the front
// matter.
TEST(FrontMatterTest, YAMLAsHugoAndJekyllWriteIt) {
  auto doc = Parse(
      "---\ntitle: \"Привет: мир\"\ndate: 2021-03-05T13:30:00+03:00\ndraft: false\n"
      "tags: [c++, \"базы\"]\ncategories:\n  - заметки\ncover:\n  image: img/a.png\n---\n"
      "# Текст\n\n---\nещё\n");
  ASSERT_TRUE(doc) << doc.error().Text();
  EXPECT_EQ(doc->kind, Kind::kYAML);
  EXPECT_EQ(doc->fields.at("title").Text(), "Привет: мир");
  EXPECT_EQ(doc->fields.at("date").Text(), "2021-03-05T13:30:00+03:00");
  EXPECT_EQ(doc->fields.at("draft").Text(), "false");
  EXPECT_EQ(doc->fields.at("tags").Texts(), (std::vector<std::string>{"c++", "базы"}));
  EXPECT_EQ(doc->fields.at("categories").Texts(), (std::vector<std::string>{"заметки"}));
  // Field gives null for a missing name, so this stops the test before the next line dereferences
  // it.
  ASSERT_NE(doc->fields.at("cover").Field("image"), nullptr);
  EXPECT_EQ(doc->fields.at("cover").Field("image")->Text(), "img/a.png");
  EXPECT_EQ(doc->body, "# Текст\n\n---\nещё\n");
}

// With CRLF line ends, a fence matches only because the carriage return is dropped before the
// comparison. The body also has no final newline.
TEST(FrontMatterTest, TOMLAsZolaWritesIt) {
  auto doc = Parse(
      "+++\r\ntitle = \"Заметка\"\r\ndate = 2021-03-05T13:30:00+03:00\r\ndraft = true\r\n"
      "[taxonomies]\r\ntags = [\"rust\", \"базы\"]\r\n[extra]\r\nimage = "
      "\"a.png\"\r\n+++\r\nТекст");
  ASSERT_TRUE(doc) << doc.error().Text();
  EXPECT_EQ(doc->kind, Kind::kTOML);
  EXPECT_EQ(doc->fields.at("title").Text(), "Заметка");
  EXPECT_EQ(doc->fields.at("date").Text(), "2021-03-05T13:30:00+03:00");
  EXPECT_EQ(doc->fields.at("draft").Text(), "true");
  EXPECT_EQ(doc->fields.at("taxonomies").Field("tags")->Texts(),
            (std::vector<std::string>{"rust", "базы"}));
  EXPECT_EQ(doc->fields.at("extra").Field("image")->Text(), "a.png");
  EXPECT_EQ(doc->body, "Текст");
}

// Cyrillic where the TOML reader asks whether a character is white space (after a line-ending
// backslash, in a bare key, in a date) reads as written or fails with its position, never
// undefined behaviour (the sanitizer builds stop on that).
TEST(FrontMatterTest, TOMLWithCyrillicWhereWhiteSpaceIsAsked) {
  auto doc = Parse("+++\ntitle = \"\"\"Первая \\\n  вторая\"\"\"\nописание = 1\n+++\n");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().Text(),
            "front matter (TOML): line 4, column 1: Error while parsing root table: expected "
            "keys, tables, whitespace or comments, saw 'о'");
  // ё (U+0451) is in a replaced range and travels as U+E3B0 (0xE000 + 0x451 - 0xA1); ㄱ (U+3131)
  // and ﬀ (U+FB00) are outside the ranges and pass unchanged.
  doc = Parse("+++\ntitle = \"\"\"Первая \\\n  вторая ё ㄱ ﬀ\"\"\"\n+++\n");
  ASSERT_TRUE(doc) << doc.error().Text();
  EXPECT_EQ(doc->fields.at("title").Text(), "Первая вторая ё ㄱ ﬀ");
  doc = Parse("+++\ndate = 2021-03-05Tя\n+++\n");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().Text(),
            "front matter (TOML): line 2, column 8: Error while parsing value: could not "
            "determine value type");
  doc = Parse("+++\ntitle = \"\xEE\x80\x80\"\n+++\n");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().Text(),
            "front matter (TOML): private-use characters U+E000 to U+EBCB are not read");
}

TEST(FrontMatterTest, NoneEmptyAndBroken) {
  struct Case {
    const char* name;
    std::string file;
    std::string error;  // empty: parses
  };
  const std::vector<Case> cases = {
      {"none", "# Просто текст\n", ""},
      {"empty", "---\n---\nтекст", ""},
      {"unclosed", "---\ntitle: x\nтекст", "front matter: no closing ---"},
      {"bad YAML", "---\ntitle: [x\n---\n",
       "front matter (YAML): line 3, column 1: end of sequence flow not found"},
      {"bad TOML", "+++\ntitle = \n+++\n",
       "front matter (TOML): line 2, column 9: Error while parsing key-value pair: "
       "expected value, saw '\\n'"},
      {"a list", "---\n- a\n- b\n---\n", "front matter: not a table of fields"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = Parse(c.file);
    if (c.error.empty()) {
      ASSERT_TRUE(doc) << doc.error().Text();
      EXPECT_TRUE(doc->fields.empty());
      continue;
    }
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().Text(), c.error);
  }
  // Without a fence the kind stays kNone, while the "empty" case above still gets kYAML although
  // its fields are empty too.
  EXPECT_EQ(Parse("# Просто текст\n")->body, "# Просто текст\n");
  EXPECT_EQ(Parse("# Просто текст\n")->kind, Kind::kNone);
}

}  // namespace
