/*
 * Runs the client's side of an SMTP session over a borrowed transport, waiting for each reply
 * before it sends more. Open comes first, since it fills the extension list that Mail and
 * Authenticate consult; Deliver may follow, and Quit ends the session. Steps mostly pass the
 * result of Command to Expect, which turns an unaccepted code into an error. AUTH has a loop of
 * its own, because the number of replies depends on the mechanism.
 */
#include "platform/smtp/conversation.h"

#include <algorithm>

#include "platform/smtp/base64.h"
#include "platform/smtp/data.h"

namespace platform::smtp {

namespace {

// LOGIN takes two rounds, others a few; a server that keeps asking is stuck or hostile.
constexpr int kMaxAuthRounds = 16;

// The step and code travel in the Refusal, so a caller can tell a refused recipient from a refused
// login without parsing the text.
error::Error Unexpected(std::string_view name, Step step, const Reply& reply) {
  return error::Error::WithDetail("smtp: " + std::string(name) + ": server replied " +
                                      std::to_string(reply.code) + " " + error::Quote(reply.Text()),
                                  Refusal{step, reply.code});
}

}  // namespace

error::Result<Reply> Conversation::ReadReply() {
  // A reader holds one reply, so each call starts a new one: "250-a" makes Add return false and
  // the loop read on, "250 b" completes the reply.
  ReplyReader reader;
  for (;;) {
    auto line = transport_.ReadLine(ctx_);
    if (!line) return error::Fail(line.error());
    auto done = reader.Add(*line);
    if (!done) return error::Fail(done.error());
    if (*done) return reader.Take();
  }
}

// `line` must hold no line break of its own, or the server would read the rest as a second
// command.
error::Result<Reply> Conversation::Command(std::string_view line) {
  std::string bytes(line);
  bytes += "\r\n";
  if (auto status = transport_.Write(ctx_, bytes); !status) return error::Fail(status.error());
  return ReadReply();
}

error::Status Conversation::Expect(std::string_view name, Step step,
                                   const error::Result<Reply>& reply,
                                   std::initializer_list<int> codes) {
  // A failed read or write passes through unchanged and gets no Refusal here; that is added only
  // when the server did answer, with a code not in `codes`.
  if (!reply) return error::Fail(reply.error());
  if (std::find(codes.begin(), codes.end(), reply->code) == codes.end()) {
    return error::Fail(Unexpected(name, step, *reply));
  }
  return {};
}

error::Status Conversation::Open(Auth* auth) {
  if (auto s = Greeting(); !s) return s;
  if (auto s = Hello(); !s) return s;
  if (HasExtension("STARTTLS")) {
    if (auto s = StartTls(); !s) return s;
  }
  // Login comes last so that AUTH is looked up in the list sent after TLS, and the mechanism is
  // told the final state of the connection.
  if (auth != nullptr && UsedEhlo()) return Authenticate(*auth);
  return {};
}

error::Status Conversation::Deliver(std::string_view from, std::span<const std::string> to,
                                    std::string_view message) {
  if (auto s = Mail(from); !s) return s;
  for (const auto& recipient : to) {
    // One refused recipient ends the delivery before DATA, so nobody gets the message. The server
    // still holds the begun transaction until Reset or the end of the session.
    if (auto s = Rcpt(recipient); !s) return s;
  }
  return Data(message);
}

error::Status Conversation::Greeting() {
  return Expect("greeting", Step::kGreeting, ReadReply(), {220});
}

error::Status Conversation::Hello() {
  auto reply = Command("EHLO localhost");
  // Only an actual reply leads on to HELO; after an I/O failure a second command would be
  // pointless.
  if (!reply) return error::Fail(reply.error());
  if (reply->code == 250) {
    ehlo_ = true;
    extensions_ = ParseExtensions(*reply);
    return {};
  }
  ehlo_ = false;
  extensions_.clear();
  return Expect("HELO", Step::kHello, Command("HELO localhost"), {250});
}

error::Status Conversation::StartTls() {
  if (auto status = Expect("STARTTLS", Step::kStartTls, Command("STARTTLS"), {220}); !status)
    return status;
  if (auto status = transport_.StartTls(ctx_); !status) return status;
  // What the server said in clear text no longer counts; only the protected EHLO does.
  auto reply = Command("EHLO localhost");
  // There is no fallback to HELO here: a server that refuses EHLO after the handshake fails the
  // step.
  if (auto status = Expect("EHLO", Step::kHello, reply, {250}); !status) return status;
  extensions_ = ParseExtensions(*reply);
  return {};
}

error::Status Conversation::Authenticate(Auth& auth) {
  const auto it = extensions_.find("AUTH");
  if (it == extensions_.end()) {
    return error::Fail("smtp: the server does not offer authentication (no AUTH extension)");
  }
  const ServerInfo info{host_, transport_.IsTls(), SplitWords(it->second)};
  auto start = auth.Start(info);
  if (!start) return error::Fail(start.error());
  std::string command = "AUTH " + start->mechanism;
  if (start->initial_response) {
    // An empty initial response is written "=", to tell it from none.
    command += " " + (start->initial_response->empty() ? std::string("=")
                                                       : Base64Encode(*start->initial_response));
  }
  return Exchange(auth, Command(command));
}

error::Status Conversation::Exchange(Auth& auth, error::Result<Reply> reply) {
  for (int round = 0;; ++round) {
    if (!reply) return error::Fail(reply.error());
    const bool more = reply->code == 334;
    // Any other code ends the exchange on the server's side, so no "*" is owed.
    if (!more && reply->code != 235) return error::Fail(Unexpected("AUTH", Step::kAuth, *reply));
    // The server waits for an answer after 334; "*" tells it that none will come.
    auto cancel = [&](error::Error e) -> error::Status {
      if (more) (void)Command("*");
      return error::Fail(std::move(e));
    };
    // Rounds 0 to 15 may be answered; a 17th 334 is cancelled, while a 235 in its place still
    // succeeds.
    if (more && round >= kMaxAuthRounds) {
      return cancel(error::Error("smtp: AUTH: the server asked more than " +
                                 std::to_string(kMaxAuthRounds) + " times"));
    }
    std::string challenge = reply->lines.front();
    if (more) {
      // Some servers pad the challenge with blanks; they are not part of the Base64 text.
      const size_t first = challenge.find_first_not_of(" \t");
      challenge.erase(0, first == std::string::npos ? challenge.size() : first);
      // For " YWJj " the first erase leaves "YWJj " and this one "YWJj". With nothing left, npos +
      // 1 wraps to 0 and the erase is harmless.
      challenge.erase(challenge.find_last_not_of(" \t") + 1);
      auto decoded = Base64Decode(challenge);
      if (!decoded) return cancel(Unexpected("AUTH (not Base64)", Step::kAuth, *reply));
      challenge = std::move(*decoded);
    }
    // The mechanism also sees the final 235, with its text undecoded and `more` false. Its answer
    // is then dropped, but an error from it still fails the login.
    auto answer = auth.Next(challenge, more);
    if (!answer) return cancel(answer.error());
    if (!more) return {};
    // A mechanism with nothing to say still owes the waiting server a line: an empty one.
    reply = Command(answer->has_value() ? Base64Encode(**answer) : std::string());
  }
}

error::Status Conversation::Mail(std::string_view from) {
  std::string command = "MAIL FROM:<" + std::string(from) + ">";
  // The parameters depend on what the server offers, not on the bytes of the message or address.
  if (HasExtension("8BITMIME")) command += " BODY=8BITMIME";
  if (HasExtension("SMTPUTF8")) command += " SMTPUTF8";
  return Expect("MAIL FROM", Step::kMail, Command(command), {250});
}

error::Status Conversation::Rcpt(std::string_view to) {
  return Expect("RCPT TO", Step::kRecipient, Command("RCPT TO:<" + std::string(to) + ">"),
                {250, 251});
}

error::Status Conversation::Data(std::string_view message) {
  // The message must wait for 354; after a refusal the server would read its lines as commands.
  if (auto status = Expect("DATA", Step::kData, Command("DATA"), {354}); !status) return status;
  // Written directly, because the encoded data already ends with the line "." and Command would
  // add a stray empty line.
  if (auto status = transport_.Write(ctx_, EncodeData(message)); !status) return status;
  return Expect("end of data", Step::kData, ReadReply(), {250});
}

error::Status Conversation::Quit() {
  // Set before sending, so that when this QUIT fails, a following QuitQuietly does not send
  // another.
  quit_sent_ = true;
  return Expect("QUIT", Step::kQuit, Command("QUIT"), {221});
}

error::Status Conversation::Reset() {
  return Expect("RSET", Step::kReset, Command("RSET"), {250});
}

void Conversation::QuitQuietly() {
  if (quit_sent_ || transport_.Broken()) return;
  quit_sent_ = true;
  (void)Command("QUIT");
}

}  // namespace platform::smtp
