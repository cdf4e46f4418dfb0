/*
 * Pins down which envelope and server addresses are accepted, and that a refusal names the role
 * without repeating a raw line break.
 */
#include "platform/smtp/address.h"

#include <gtest/gtest.h>

namespace platform::smtp {
namespace {

TEST(CheckEnvelopeAddress, RefusesLineBreaks) {
  EXPECT_TRUE(CheckEnvelopeAddress("sender", "a@b.example"));
  // A CR LF in the middle, a lone LF at the end and a lone CR at the start: either character alone
  // is enough to refuse.
  for (const char* bad : {"a@b\r\nRCPT TO:<c@d>", "a@b\n", "\ra@b"}) {
    auto status = CheckEnvelopeAddress("recipient", bad);
    ASSERT_FALSE(status) << bad;
    EXPECT_NE(status.error().Text().find("recipient"), std::string::npos);
    // The address is quoted, so the error stays one line.
    EXPECT_EQ(status.error().Text().find_first_of("\r\n"), std::string::npos);
  }
}

TEST(SplitAddress, HostAndPort) {
  struct Case {
    const char* address;
    const char* host;
    const char* port;
  };
  const Case good[] = {
      {"smtp.example.org:587", "smtp.example.org", "587"},
      {"127.0.0.1:25", "127.0.0.1", "25"},
      {"::1:2525", "::1", "2525"},
      {"[::1]:2525", "::1", "2525"},
      {"localhost:65535", "localhost", "65535"},
  };
  for (const auto& c : good) {
    auto split = SplitAddress(c.address);
    ASSERT_TRUE(split) << c.address << ": " << split.error().Text();
    EXPECT_EQ(split->host, c.host);
    EXPECT_EQ(split->port, c.port);
  }
  // "host: 25" fails because from_chars skips no blanks, and "host:-1" because it takes no minus
  // sign for an unsigned number.
  for (const char* bad : {"localhost", ":25", "[]:25", "host:", "host:0", "host:65536", "host:25x",
                          "host: 25", "host:-1"}) {
    EXPECT_FALSE(SplitAddress(bad)) << bad;
  }
}

}  // namespace
}  // namespace platform::smtp
