/*
 * Compares EncodeData's whole output with the exact bytes expected for a table of short messages,
 * so a missing or doubled line break, dot or end line fails the row it occurs in.
 */
#include "platform/smtp/data.h"

#include <gtest/gtest.h>

namespace platform::smtp {
namespace {

struct Case {
  const char* name;
  std::string_view message;
  std::string_view wire;
};

TEST(EncodeData, LineBreaksDotsAndTheEnd) {
  const Case cases[] = {
      {"empty", "", ".\r\n"},
      {"adds the final line break", "a", "a\r\n.\r\n"},
      {"keeps CR LF", "a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
      {"bare LF becomes CR LF", "a\nb\n", "a\r\nb\r\n.\r\n"},
      {"bare CR becomes CR LF", "a\rb", "a\r\nb\r\n.\r\n"},
      {"header end LF CR LF", "S: x\n\r\nbody\r\n", "S: x\r\n\r\nbody\r\n.\r\n"},
      {"dot at the start of the message", ".a", "..a\r\n.\r\n"},
      {"a line of one dot", "a\n.\nb", "a\r\n..\r\nb\r\n.\r\n"},
      {"dots inside a line stay", "a.b.\r\n", "a.b.\r\n.\r\n"},
      {"dot after a bare CR", "a\r.\r", "a\r\n..\r\n.\r\n"},
      {"the end marker in the message", "x\r\n.\r\ny", "x\r\n..\r\ny\r\n.\r\n"},
      {"blank lines", "\n\n", "\r\n\r\n.\r\n"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed name tells which one
  // failed.
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeData(c.message), c.wire) << c.name;
  }
}

}  // namespace
}  // namespace platform::smtp
