/*
 * Exercises the LOGIN authenticator on its own, with no server or connection: a server description
 * or a challenge goes in, and the answer or the exact error text is compared. Both tables build a
 * fresh authenticator for each case, so no case can lean on state left by the one before. The last
 * test reuses one authenticator across its texts.
 */
#include "internal/services/mailer/mailer.h"

#include <gtest/gtest.h>

namespace blog::services::mailer {
namespace {

using platform::smtp::ServerInfo;

TEST(MailerAuthStart, OnlyOverTlsOrToLoopback) {
  struct Case {
    const char* host;
    bool tls;
    bool allowed;
  };
  const Case cases[] = {
      {"localhost", false, true},
      {"127.0.0.1", false, true},
      {"::1", false, true},
      {"smtp.example.org", true, true},
      {"127.0.0.2", true, true},
      {"smtp.example.org", false, false},
      {"127.0.0.2", false, false},
      {"LOCALHOST", false, false},
      {"localhost.example", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    auto auth = GetMailerAuth("user@example.org", "secret");
    auto start = auth->Start(ServerInfo{c.host, c.tls, {"LOGIN"}});
    if (c.allowed) {
      ASSERT_TRUE(start) << c.host;
      EXPECT_EQ(start->mechanism, "LOGIN");
      EXPECT_EQ(start->initial_response, std::nullopt) << "AUTH LOGIN goes out bare";
    } else {
      ASSERT_FALSE(start) << c.host;
      EXPECT_EQ(start.error().Text(), "unencrypted connection");
    }
  }
}

TEST(MailerAuthNext, AnswersUsernameAndPasswordChallenges) {
  using namespace std::literals;
  struct Case {
    std::string_view challenge;
    const char* answer;  // null: the challenge is refused
    const char* error;
  };
  // " Username: " loses its blanks first, then one colon, and matches; "Username::" keeps a colon
  // and is refused. Errors quote the normalized text, and the `sv` literal keeps the NUL that a
  // plain C string would cut off.
  const Case cases[] = {
      {"Username:", "user@example.org", nullptr},
      {"USERNAME", "user@example.org", nullptr},
      {"  username  ", "user@example.org", nullptr},
      {" Username: ", "user@example.org", nullptr},
      {"Password:", "secret", nullptr},
      {"password", "secret", nullptr},
      {"Username::", nullptr, "unexpected server challenge: username:"},
      {"User Name:", nullptr, "unexpected server challenge: user name"},
      {"User Name\0"sv, nullptr, "unexpected server challenge: user name\\x00"},
      {"", nullptr, "unexpected server challenge: "},
      {"Password:x", nullptr, "unexpected server challenge: password:x"},
  };
  for (const auto& c : cases) {
    auto auth = GetMailerAuth("user@example.org", "secret");
    auto answer = auth->Next(c.challenge, true);
    if (c.answer != nullptr) {
      ASSERT_TRUE(answer) << c.challenge;
      EXPECT_EQ(*answer, std::optional<std::string>(c.answer)) << c.challenge;
    } else {
      ASSERT_FALSE(answer) << c.challenge;
      EXPECT_EQ(answer.error().Text(), c.error);
    }
  }
}

TEST(MailerAuthNext, NothingToSayOnceTheServerAccepted) {
  auto auth = GetMailerAuth("user@example.org", "secret");
  // "Username:" is here to show that `more` decides, not the text.
  for (const char* text : {"2.7.0 Authentication successful", "Username:", ""}) {
    auto answer = auth->Next(text, false);
    ASSERT_TRUE(answer) << text;
    EXPECT_EQ(*answer, std::nullopt) << text;
  }
}

}  // namespace
}  // namespace blog::services::mailer
