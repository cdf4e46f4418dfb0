// The tokenizer: tokens as a table (kind, bytes, name, attributes), the raw text elements,
// inputs that end inside markup, and a sweep that the tokens always cover the input exactly.

#include "platform/html/tokenizer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/html/unescape.h"

namespace platform::html {
namespace {

// Each token as "kind:bytes", tags as "<name" / "</name" with their bytes.
std::vector<std::string> Describe(std::string_view html) {
  std::vector<std::string> out;
  Tokenizer tokens(html);
  for (Token t; tokens.Next(t);) {
    // The bytes are cut from the input by the token's range, while the tag name comes from the
    // token. A row such as "<h2:<H2 ID=x>" thus pins both the lowered name and the untouched
    // source.
    const std::string bytes(html.substr(t.begin, t.end - t.begin));
    switch (t.kind) {
      case TokenKind::kText:
        out.push_back("text:" + bytes);
        break;
      case TokenKind::kStartTag:
        out.push_back("<" + t.name + ":" + bytes);
        break;
      case TokenKind::kEndTag:
        out.push_back("</" + t.name + ":" + bytes);
        break;
      case TokenKind::kComment:
        out.push_back("comment:" + bytes);
        break;
      case TokenKind::kDeclaration:
        out.push_back("decl:" + bytes);
        break;
    }
  }
  return out;
}

TEST(TokenizerTest, Tokens) {
  struct Case {
    std::string html;
    std::vector<std::string> want;
  };
  // Text is not merged across a "<" that starts no tag: "a < b <3 <" is four text tokens in a row,
  // and callers have to expect that.
  const Case cases[] = {
      {"", {}},
      {"plain", {"text:plain"}},
      {"<p>a</p>", {"<p:<p>", "text:a", "</p:</p>"}},
      {"<H2 ID=x>Т</H2 >", {"<h2:<H2 ID=x>", "text:Т", "</h2:</H2 >"}},
      {"a < b <3 <", {"text:a ", "text:< b ", "text:<3 ", "text:<"}},
      {"<br/><img src='a>b' alt=\"\">", {"<br:<br/>", "<img:<img src='a>b' alt=\"\">"}},
      {"<!-- <p> -->x", {"comment:<!-- <p> -->", "text:x"}},
      {"<!-->x<!--->y", {"comment:<!-->", "text:x", "comment:<!--->", "text:y"}},
      {"<!DOCTYPE html><?xml x?></ b></>",
       {"decl:<!DOCTYPE html>", "comment:<?xml x?>", "comment:</ b>", "comment:</>"}},
      {"<script>if (a<b) x = '</p>';</script >z",
       {"<script:<script>", "text:if (a<b) x = '</p>';", "</script:</script >", "text:z"}},
      {"<textarea><b></textareax></TEXTAREA>",
       {"<textarea:<textarea>", "text:<b></textareax>", "</textarea:</TEXTAREA>"}},
      {"<style>a{}", {"<style:<style>", "text:a{}"}},
      {"<a href=\"x", {"text:<a href=\"x"}},
      {"<p title='x'", {"text:<p title='x'"}},
      {"<!-- open", {"comment:<!-- open"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(Describe(c.html), c.want);
  }
}

TEST(TokenizerTest, Attributes) {
  // One tag carries the attribute forms side by side: double and single quotes, a name that begins
  // with "=", a blank after the "=", a bare name and an unquoted value.
  const std::string html = R"(<code class="language-cpp  x" data-a='1' =b c= d disabled id=top>)";
  Tokenizer tokens(html);
  Token t;
  ASSERT_TRUE(tokens.Next(t));
  EXPECT_EQ(t.kind, TokenKind::kStartTag);
  EXPECT_EQ(t.name, "code");
  EXPECT_EQ(html.substr(0, t.name_end), "<code");
  // Fatal on purpose, because the lines below index the vector up to 4.
  ASSERT_EQ(t.attributes.size(), 6u);
  EXPECT_EQ(t.attributes[0].value, "language-cpp  x");
  EXPECT_EQ(t.attributes[1].value, "1");
  EXPECT_EQ(t.attributes[2].name, "=b");
  EXPECT_EQ(t.attributes[3].name, "c");
  EXPECT_EQ(t.attributes[3].value, "d");  // "c= d": the value after the blank
  EXPECT_FALSE(t.attributes[4].has_value);
  ASSERT_NE(t.Find("ID"), nullptr);
  EXPECT_EQ(t.Find("ID")->value, "top");
  EXPECT_EQ(t.Find("lang"), nullptr);
  EXPECT_TRUE(t.HasClass("language-cpp"));
  EXPECT_TRUE(t.HasClass("x"));
  // "language" is only the beginning of the word "language-cpp", so it must not match.
  EXPECT_FALSE(t.HasClass("language"));
  EXPECT_FALSE(tokens.Next(t));
}

// Whatever the input, the tokens follow each other without gaps or overlaps and cover it.
TEST(TokenizerTest, TokensCoverEveryInput) {
  // Mostly bytes that steer the tokenizer, plus the letters of "script", so that random strings
  // can open tags, quotes, comments and raw text.
  const std::string alphabet = "<>/!-?='\" aBp\nscript&;";
  // The fixed seed gives the same inputs on every run, so a failure can be repeated. Lengths run
  // from 0 to 39, which includes the empty input.
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string html;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) html.push_back(alphabet[random() % alphabet.size()]);
    Tokenizer tokens(html);
    std::size_t at = 0;
    for (Token t; tokens.Next(t);) {
      ASSERT_EQ(t.begin, at) << html;
      // An empty token would pass the check for gaps, yet it would mean that Next made no progress
      // and could repeat forever.
      ASSERT_GT(t.end, t.begin) << html;
      at = t.end;
    }
    // The checks inside the loop cannot notice a tail that was never returned; this one does.
    ASSERT_EQ(at, html.size()) << html;
  }
}

TEST(UnescapeTest, References) {
  struct Case {
    std::string html;
    std::string want;
    bool complete;
  };
  // The flag tracks unknown names only. "&unknown; &lt;" reports false although the second
  // reference is still decoded, while the malformed "&#xZZ;" is also kept as written but leaves
  // the flag true.
  const Case cases[] = {
      {"a &lt;b&gt; &amp;&amp; &quot;c&quot; &apos;", "a <b> && \"c\" '", true},
      {"&#60;&#x3C;&#X3c;&#1078;", "<<<ж", true},
      {"&#0;&#xD800;&#x110000;", "\uFFFD\uFFFD\uFFFD", true},
      {"&mdash;&laquo;&nbsp;", "\u2014\u00ab\u00a0", true},
      {"a & b &amp c &;", "a & b &amp c &;", true},
      {"&unknown; &lt;", "&unknown; <", false},
      {"&#xZZ;", "&#xZZ;", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    const Unescaped u = Unescape(c.html);
    EXPECT_EQ(u.text, c.want);
    EXPECT_EQ(u.complete, c.complete);
  }
}

}  // namespace
}  // namespace platform::html
