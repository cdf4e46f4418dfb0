#include "platform/html/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_view_literals;
using platform::html::AppendEscaped;
using platform::html::Escaped;
using platform::html::NeedsEscaping;

// Each byte that is replaced, with what replaces it.
struct Replaced {
  char byte;
  std::string_view entity;
};
constexpr Replaced kReplaced[] = {{'<', "&lt;"},   {'>', "&gt;"},  {'&', "&amp;"},
                                  {'\'', "&#39;"}, {'"', "&#34;"}, {'\0', "\xEF\xBF\xBD"}};

TEST(HTMLEscape, KnownAnswers) {
  struct Case {
    std::string_view text, escaped;
  };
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
    EXPECT_EQ(NeedsEscaping(c.text), c.escaped != c.text);
  }
}

// Every byte value, alone and in texts long enough for the block-wise tests: the six are
// replaced and found, every other byte (its neighbours in value included) is left as it is.
TEST(HTMLEscape, EveryByteValue) {
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    std::string_view entity;
    for (const auto& r : kReplaced) {
      if (r.byte == byte) entity = r.entity;
    }
    for (std::size_t len : {1u, 16u, 33u, 70u}) {
      const std::string text(len, byte);
      std::string expected;
      for (std::size_t i = 0; i < len; ++i) {
        if (entity.empty()) {
          expected += byte;
        } else {
          expected += entity;
        }
      }
      ASSERT_EQ(Escaped(text), expected) << "byte " << b << ", " << len << " bytes";
      ASSERT_EQ(NeedsEscaping(text), !entity.empty()) << "byte " << b << ", " << len << " bytes";
    }
  }
}

// Texts are read in blocks of 16 bytes within pieces of 256: each replaced byte at every
// place of texts of every length around those boundaries, and texts of nothing else.
TEST(HTMLEscape, EveryPlaceAroundTheBlocks) {
  for (const auto& r : kReplaced) {
    for (std::size_t len = 1; len <= 530; ++len) {
      std::string all;
      for (std::size_t i = 0; i < len; ++i) all += r.entity;
      ASSERT_EQ(Escaped(std::string(len, r.byte)), all) << len << " bytes " << int(r.byte);
      ASSERT_FALSE(NeedsEscaping(std::string(len, 'x'))) << len << " bytes";
      for (std::size_t at = 0; at < len; ++at) {
        std::string text(len, 'x');
        text[at] = r.byte;
        const std::string expected =
            std::string(at, 'x') + std::string(r.entity) + std::string(len - at - 1, 'x');
        ASSERT_EQ(Escaped(text), expected) << len << " bytes, " << int(r.byte) << " at " << at;
        ASSERT_TRUE(NeedsEscaping(text)) << len << " bytes, " << int(r.byte) << " at " << at;
      }
    }
  }
}

}  // namespace
