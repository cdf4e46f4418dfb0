/*
 * Pins down how tags are made, renamed for a coding and matched against a header. The first two
 * tests go through the hash by way of ETagOf, and the other two feed literal tags straight to the
 * string handling, so a change of hash leaves those untouched.
 */
#include "platform/http/etag.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace platform::http {
namespace {

TEST(ETag, OfBytesIsQuotedAndTellsBodiesApart) {
  const std::string a = ETagOf("<p>статья</p>");
  EXPECT_EQ(a, ETagOf("<p>статья</p>"));
  // Sixteen hex digits for the 64-bit hash, plus the two quotes.
  EXPECT_EQ(a.size(), 18u);
  EXPECT_EQ(a.front(), '"');
  EXPECT_EQ(a.back(), '"');
  EXPECT_NE(a, ETagOf("<p>статья</p> "));
  EXPECT_NE(ETagOf(""), ETagOf(std::string(1, '\0')));
  EXPECT_NE(ETagOf("ab"), ETagOf("ba"));
}

TEST(ETag, EveryByteAndTheLengthCount) {
  // A change at any place (in the blocks, the words after them and the last bytes) or of the
  // length alone gives another tag.
  const std::string body(203, 'a');
  // The 203 bytes reach every loop of the hash: six 32-byte blocks make 192, one 8-byte word makes
  // 200, and three single bytes remain.
  std::set<std::string> tags{ETagOf(body)};
  for (std::size_t i = 0; i < body.size(); ++i) {
    std::string changed = body;
    changed[i] = 'b';
    tags.insert(ETagOf(changed));
  }
  for (std::size_t n = 0; n < body.size(); ++n) tags.insert(ETagOf(body.substr(0, n)));
  // The set drops duplicates, so one collision lowers the count: 1 original, 203 changed bodies
  // and 203 prefixes (lengths 0 to 202) make 407.
  EXPECT_EQ(tags.size(), 2 * body.size() + 1);
}

TEST(ETag, InCodingIsWeakAndNamedApart) {
  EXPECT_EQ(ETagInCoding("\"abc\"", "br"), "W/\"abc-br\"");
  EXPECT_EQ(ETagInCoding("W/\"abc\"", "gzip"), "W/\"abc-gzip\"");
  EXPECT_EQ(ETagInCoding("", "br"), "");
  EXPECT_EQ(ETagInCoding("abc", "br"), "");
}

TEST(ETag, NoneMatchComparesWeakly) {
  struct Case {
    std::string_view header, etag;
    bool match;
  };
  const Case cases[] = {
      {"\"abc\"", "\"abc\"", true},
      {"W/\"abc\"", "\"abc\"", true},
      {"\"abc\"", "W/\"abc\"", true},
      {"\"x\", \"abc\"", "\"abc\"", true},
      {"\"x\",W/\"abc\"", "\"abc\"", true},
      {"*", "\"abc\"", true},
      {" * ", "W/\"abc-br\"", true},
      {"\"a,b\", \"abc\"", "\"abc\"", true},  // a comma inside a tag does not split it
      {"\"abc-br\"", "W/\"abc-br\"", true},
      {"\"abc\"", "W/\"abc-br\"", false},
      {"\"abcd\"", "\"abc\"", false},
      {"abc", "\"abc\"", false},
      {"\"abc", "\"abc\"", false},
      {"", "\"abc\"", false},
      {"\"abc\"", "", false},
      {"*", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.header) + " vs " + std::string(c.etag));
    EXPECT_EQ(NoneMatchNames(c.header, c.etag), c.match);
  }
}

}  // namespace
}  // namespace platform::http
