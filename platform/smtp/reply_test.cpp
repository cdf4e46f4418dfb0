/*
 * Exercises reply parsing from raw lines through to extensions and words. The Read helper feeds
 * lines to a fresh ReplyReader and returns the Reply as soon as Add reports it complete, so the
 * tests can compare codes and joined text directly. A refused line and a reply that never ends
 * both come back as errors.
 */
#include "platform/smtp/reply.h"

#include <gtest/gtest.h>

namespace platform::smtp {
namespace {

error::Result<Reply> Read(std::initializer_list<std::string_view> lines) {
  ReplyReader reader;
  for (auto line : lines) {
    auto done = reader.Add(line);
    if (!done) return error::Fail(done.error());
    if (*done) return reader.Take();
  }
  return error::Fail("incomplete");
}

TEST(ReplyReader, SingleAndMultiLine) {
  auto one = Read({"220 mail.example ESMTP"});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->code, 220);
  EXPECT_EQ(one->Text(), "mail.example ESMTP");

  auto bare = Read({"250"});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->code, 250);
  EXPECT_EQ(bare->Text(), "");

  auto many = Read({"250-mail.example", "250-AUTH LOGIN PLAIN", "250 8BITMIME"});
  ASSERT_TRUE(many);
  EXPECT_EQ(many->Text(), "mail.example\nAUTH LOGIN PLAIN\n8BITMIME");
  // Both lines carry "-", so Add never returns true and Read falls through to its own error.
  EXPECT_FALSE(Read({"250-a", "250-b"}).has_value()) << "a reply ends only with a space line";
}

TEST(ReplyReader, RefusesMalformedLines) {
  for (auto lines : {std::initializer_list<std::string_view>{"25"},
                     {"abc hello"},
                     {"250x"},
                     {"2500 x"},
                     {"250-a", "251 b"}}) {
    EXPECT_FALSE(Read(lines)) << *lines.begin();
  }
  ReplyReader flood;
  error::Result<bool> last = false;
  for (int i = 0; i < 1000 && last && !*last; ++i) last = flood.Add("250-x");
  EXPECT_FALSE(last) << "an endless reply is cut off";
}

TEST(ParseExtensions, KeywordsUpperCasedWithParameters) {
  auto ehlo = Read({"250-mail.example greets you", "250-auth LOGIN PLAIN", "250-8BITMIME",
                    "250-SIZE 1000", "250 STARTTLS"});
  ASSERT_TRUE(ehlo);
  const auto ext = ParseExtensions(*ehlo);
  EXPECT_EQ(ext.size(), 4u) << "the first line is the greeting, not an extension";
  EXPECT_EQ(ext.at("AUTH"), "LOGIN PLAIN");
  EXPECT_EQ(ext.at("8BITMIME"), "");
  EXPECT_EQ(ext.at("SIZE"), "1000");
  EXPECT_TRUE(ext.contains("STARTTLS"));
  // Leading, doubled and trailing blanks and a tab must not produce empty words.
  EXPECT_EQ(SplitWords(" LOGIN  PLAIN\tXOAUTH2 "),
            (std::vector<std::string>{"LOGIN", "PLAIN", "XOAUTH2"}));
}

}  // namespace
}  // namespace platform::smtp
