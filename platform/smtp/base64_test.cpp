/*
 * Checks both directions against known pairs, covering each padding length, zero and high bytes,
 * and empty text.
 */
#include "platform/smtp/base64.h"

#include <gtest/gtest.h>

namespace platform::smtp {
namespace {

TEST(Base64, RoundTripsAndRejectsGarbage) {
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"", ""},
      {"Username:", "VXNlcm5hbWU6"},
      {"Password:", "UGFzc3dvcmQ6"},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {std::string_view("\0\xff", 2), "AP8="},
      {"пароль", "0L/QsNGA0L7Qu9GM"},
  };
  for (const auto& [bytes, text] : pairs) {
    EXPECT_EQ(Base64Encode(bytes), text);
    EXPECT_EQ(Base64Decode(text), std::string(bytes)) << text;
  }
  // "!!!!" has a valid length and fails in the decoder; the others fail on their length of 2, 5
  // and 9.
  for (const char* bad : {"YQ", "Y Q==", "!!!!", "YQ==YQ==x"}) {
    EXPECT_EQ(Base64Decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace platform::smtp
