/*
 * Compares header text, mailboxes, dates and a whole message with fixed expected strings, byte for
 * byte. Two further tests check limits instead, walking the output from one line break to the
 * next: 75 characters for an encoded word, 76 for a line. The tests share no state, so each can
 * run alone.
 */
#include "platform/smtp/message.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::smtp {
namespace {

// Known answers made with Python's base64 and email.header, not with this code.
TEST(HeaderText, PlainASCIIStaysEverythingElseIsEncodedWords) {
  struct Case {
    std::string_view text, want;
  };
  // In the long title the first 45 bytes end just after a blank, so the first word is full and the
  // second holds the other 42.
  const std::vector<Case> cases = {
      {"Hello, world", "Hello, world"},
      {"Привет", "=?UTF-8?B?0J/RgNC40LLQtdGC?="},
      // 87 bytes: two words, the cut between whole characters, folded.
      {"Длинное название статьи о корутинах в C++ и PostgreSQL",
       "=?UTF-8?B?0JTQu9C40L3QvdC+0LUg0L3QsNC30LLQsNC90LjQtSDRgdGC0LDRgtGM0Lgg?=\r\n "
       "=?UTF-8?B?0L4g0LrQvtGA0YPRgtC40L3QsNGFINCyIEMrKyDQuCBQb3N0Z3JlU1FM?="},
      // A line break cannot start a field of its own.
      {"Hi\r\nBcc: all@example.org", "Hi  Bcc: all@example.org"},
      // "=?" would be read as an encoded word: the text is encoded instead.
      {"a =?b", "=?UTF-8?B?YSA9P2I=?="},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HeaderText(c.text), c.want);
  }
}

TEST(HeaderText, EveryEncodedWordIsAtMost75Characters) {
  std::string title;
  // Each round adds 2 + 2 + 4 = 8 bytes, 320 in all. A cut at 45 would split a character, so it
  // moves back to 44, giving words of 72 characters.
  for (int i = 0; i < 40; ++i) title += "ёж🦔";
  const std::string header = HeaderText(title);
  std::size_t words = 0;
  for (std::size_t start = 0; start < header.size();) {
    std::size_t end = header.find("\r\n ", start);
    if (end == std::string::npos) end = header.size();
    const std::string_view word(header.data() + start, end - start);
    EXPECT_LE(word.size(), 75u) << word;
    EXPECT_EQ(word.substr(0, 10), "=?UTF-8?B?");
    ++words;
    start = end + 3;
  }
  // The 320 bytes make 8 words; this keeps the loop from passing on too little output.
  EXPECT_GT(words, 5u);
}

TEST(Mailbox, NamesAreQuotedOrEncoded) {
  EXPECT_EQ(Mailbox("Кворвейл", "robot@quorvale.ru"),
            "=?UTF-8?B?0JrQstC+0YDQstC10LnQuw==?= <robot@quorvale.ru>");
  EXPECT_EQ(Mailbox("Blog \"B\" \\", "r@x.org"), "\"Blog \\\"B\\\" \\\\\" <r@x.org>");
  EXPECT_EQ(Mailbox("", "r@x.org"), "<r@x.org>");
}

TEST(DateText, IsUTCInTheFormOfMail) {
  // 2026-12-01T12:00:00Z, a Tuesday; 2024-02-29T23:05:09Z, a Thursday.
  EXPECT_EQ(DateText(std::chrono::system_clock::from_time_t(1796126400)),
            "Tue, 01 Dec 2026 12:00:00 +0000");
  // Covers a leap day and the zero padding of minutes and seconds.
  EXPECT_EQ(DateText(std::chrono::system_clock::from_time_t(1709247909)),
            "Thu, 29 Feb 2024 23:05:09 +0000");
}

TEST(AlternativeMessage, HeadersThenBothPartsInBase64) {
  // The bare LF is not a fold, so it becomes a blank and "Bcc" stays inside the Subject.
  const HeaderField headers[] = {{"From", "<r@x.org>"}, {"Subject", "Hi\nBcc: y"}};
  EXPECT_EQ(AlternativeMessage(headers, "plain", "<p>Привет</p>"),
            "From: <r@x.org>\r\n"
            "Subject: Hi Bcc: y\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/alternative; boundary=\"=_alternative_=\"\r\n"
            "\r\n"
            "--=_alternative_=\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "cGxhaW4=\r\n"
            "--=_alternative_=\r\n"
            "Content-Type: text/html; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "PHA+0J/RgNC40LLQtdGCPC9wPg==\r\n"
            "--=_alternative_=--\r\n");
}

TEST(AlternativeMessage, LongBodiesAreCutInto76CharacterLines) {
  // 1000 bytes give 1336 Base64 characters: 17 full lines and one of 44 in each part.
  const std::string body(1000, 'x');
  const std::string message = AlternativeMessage({}, body, body);
  for (std::size_t start = 0; start < message.size();) {
    const std::size_t end = message.find("\r\n", start);
    // This must be an ASSERT: with npos, `end + 2` would wrap to 1 and the loop would never end.
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 76u);
    start = end + 2;
  }
}

}  // namespace
}  // namespace platform::smtp
