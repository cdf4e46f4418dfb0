/*
 * Checks both Base64 forms by round trips, fixed encodings and text that must be refused.
 */
#include "platform/middleware/base64.h"

#include <gtest/gtest.h>

namespace platform::middleware {
namespace {

TEST(Base64, StdRoundTripAllRemainders) {
  for (const std::string_view s : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\xfe\0"}) {
    const std::string enc = EncodeStdBase64(s);
    ASSERT_EQ(DecodeStdBase64(enc), std::string(s)) << enc;
  }
  EXPECT_EQ(EncodeStdBase64("admin:secret"), "YWUkaM59x0YpbvG0");
  // These bytes yield the values 62, 63 and 60, so both characters that differ between the
  // alphabets appear.
  EXPECT_EQ(EncodeStdBase64("\xfb\xff"), "+/8=");
}

TEST(Base64, StdRejectsMalformedText) {
  // In "====" two signs are stripped as padding and the first of the other two fails the table
  // lookup.
  for (const std::string_view bad : {"YWUkaM59x0YpbvG0=", "YWRtaW4", "YW=taW46", "YWRt aW46",
                                     "YWUkaM59x0YpbvG0\n", "-_8=", "====", "YQ==="}) {
    EXPECT_FALSE(DecodeStdBase64(bad)) << bad;
  }
  EXPECT_EQ(DecodeStdBase64("Og=="), ":");
}

TEST(Base64, RawURL) {
  EXPECT_EQ(EncodeRawURLBase64("\xfb\xff"), "-_8");
  EXPECT_EQ(DecodeRawURLBase64("-_8"), "\xfb\xff");
  EXPECT_EQ(DecodeRawURLBase64(""), "");
  for (const std::string_view bad : {"+/8", "-_8=", "A", "AAAAA", "ab.c"}) {
    EXPECT_FALSE(DecodeRawURLBase64(bad)) << bad;
  }
}

}  // namespace
}  // namespace platform::middleware
