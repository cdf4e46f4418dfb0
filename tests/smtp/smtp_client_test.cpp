// The SMTP client against scripted servers (faults a real server cannot make) and against an
// in-process server on the client's own event loop (the coroutine path).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/asio/write.hpp>

#include "platform/async/worker.h"
#include "platform/async/yield.h"
#include "platform/smtp/base64.h"
#include "platform/smtp/smtp.h"
#include "tests/smtp/support.h"

namespace {

using platform::async::Context;
using platform::error::Error;
using platform::error::Result;
using platform::smtp::AuthStart;
using platform::smtp::Options;
using platform::smtp::SendMail;
using platform::smtp::ServerInfo;
using smtp_test::ServerProcess;

using namespace std::chrono_literals;

// Answers every challenge in turn with the user name, then the password, and remembers what
// it was shown.
class RecordingLogin : public platform::smtp::Auth {
 public:
  Result<AuthStart> Start(const ServerInfo& server) override {
    server_ = server;
    if (start_error_) return std::unexpected(*start_error_);
    // No initial response, so the client sends a bare AUTH LOGIN and waits for the first
    // challenge.
    return AuthStart{"LOGIN", std::nullopt};
  }
  // Called for each challenge with `more` true, and once with it false when the server has
  // accepted the login; nothing is left to answer then, hence the nullopt. A challenge is recorded
  // before next_error_ is looked at.
  Result<std::optional<std::string>> Next(std::string_view challenge, bool more) override {
    challenges_.push_back(std::string(challenge) + (more ? "" : " (done)"));
    if (next_error_) return std::unexpected(*next_error_);
    if (!more) return std::nullopt;
    // The challenge was pushed above, so the size is 1 for the first, which gets the name; later
    // ones get the password.
    return std::optional<std::string>(challenges_.size() == 1 ? "robot" : "pa ss");
  }

  std::optional<ServerInfo> server_;
  std::vector<std::string> challenges_;
  std::optional<Error> start_error_, next_error_;
};

std::string B64(std::string_view text) {
  return platform::smtp::Base64Encode(text);
}

// Servers started in one test share one log path. dir_ must stay declared before wire_, which is
// built from it, and before server_, which is destroyed ahead of it.
class ScriptedServer : public ::testing::Test {
 protected:
  // Starts the scripted server with `scenario` and returns its address.
  std::string Start(const std::string& scenario, const std::string& host = "127.0.0.1") {
    server_ = std::make_unique<ServerProcess>(
        "scripted_server.py",
        std::vector<std::string>{"--host", host, "--out", wire_, "--scenario", scenario});
    return host + ":" + std::to_string(server_->Port());
  }
  // Everything the server received so far.
  std::string Wire() const {
    return smtp_test::FileExists(wire_) ? smtp_test::ReadFile(wire_) : "";
  }

  // A null `auth` means a send without a login. The default message mixes LF and CRLF; it leaves
  // as "Subject: hi\r\n\r\nbody\r\n".
  platform::error::Status Send(const std::string& address, platform::smtp::Auth* auth,
                               std::string_view message = "Subject: hi\n\r\nbody\n",
                               const Options& options = {}) {
    return SendMail(Context::Background(), address, auth, "robot@blog.example", recipients_,
                    message, options);
  }

  smtp_test::TempDir dir_;
  std::string wire_ = dir_ / "wire.log";
  std::unique_ptr<ServerProcess> server_;
  std::vector<std::string> recipients_ = {"owner@blog.example"};
};

TEST_F(ScriptedServer, TheWholeConversationByteForByte) {
  const std::string address = Start("default");
  recipients_ = {"owner@blog.example", "second@blog.example"};
  RecordingLogin auth;
  // Traced to the wire: ".hidden" becomes "..hidden", "..two" becomes "...two", the lone "."
  // becomes "..", and "last" gets the CRLF it lacks, so the closing "." stands on a line of its
  // own. LF ends turn into CRLF, and an existing CRLF isn't doubled.
  auto status = Send(address, &auth, "Subject: x\n\r\n.hidden\n..two\r\n.\nlast");
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_EQ(Wire(),
            "EHLO localhost\r\n"
            "AUTH LOGIN\r\n" +
                B64("robot") + "\r\n" + B64("pa ss") +
                "\r\n"
                "MAIL FROM:<robot@blog.example> BODY=8BITMIME SMTPUTF8\r\n"
                "RCPT TO:<owner@blog.example>\r\n"
                "RCPT TO:<second@blog.example>\r\n"
                "DATA\r\n"
                "Subject: x\r\n\r\n..hidden\r\n...two\r\n..\r\nlast\r\n.\r\n"
                "QUIT\r\n");
  ASSERT_TRUE(auth.server_);
  EXPECT_EQ(auth.server_->name, "127.0.0.1");
  EXPECT_FALSE(auth.server_->tls);
  EXPECT_EQ(auth.server_->auth, (std::vector<std::string>{"LOGIN", "PLAIN"}));
  // The challenges arrive decoded from base64. The last entry is the text of the final reply
  // without its code, passed with `more` false.
  EXPECT_EQ(auth.challenges_,
            (std::vector<std::string>{"Username:", "Password:", "2.7.0 Accepted (done)"}));
}

// MAIL FROM carries each parameter only when the server offered its extension.
TEST_F(ScriptedServer, MailFromParametersFollowWhatTheServerOffers) {
  struct Case {
    const char* scenario;
    const char* mail_from;
  };
  const Case cases[] = {
      {"default", "MAIL FROM:<robot@blog.example> BODY=8BITMIME SMTPUTF8\r\n"},
      {"8bitmime-only", "MAIL FROM:<robot@blog.example> BODY=8BITMIME\r\n"},
      {"smtputf8-only", "MAIL FROM:<robot@blog.example> SMTPUTF8\r\n"},
      {"no-mail-extensions", "MAIL FROM:<robot@blog.example>\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    // Each round logs to the same path. The search below takes the first MAIL FROM it finds, so
    // the log of the round before has to be gone.
    std::filesystem::remove(wire_);
    const std::string address = Start(c.scenario);
    RecordingLogin auth;
    auto status = Send(address, &auth);
    ASSERT_TRUE(status) << status.error().Text();
    const std::string wire = Wire();
    const std::size_t mail = wire.find("MAIL FROM:");
    ASSERT_NE(mail, std::string::npos) << wire;
    // Takes the whole line with its CRLF, so an extra parameter would show. With the command at 40
    // and its LF at 71 the length is 71 + 1 - 40 = 32, the size of the line without parameters.
    EXPECT_EQ(wire.substr(mail, wire.find('\n', mail) + 1 - mail), c.mail_from);
  }
}

// HELO brings no list of extensions, so MAIL FROM goes out bare and the send succeeds although a
// login was given. In the no-auth case below, EHLO works but lists no AUTH, and there the send
// fails.
TEST_F(ScriptedServer, HeloWhenEhloIsRefusedAndThenNoLogin) {
  const std::string address = Start("helo-only");
  RecordingLogin auth;
  auto status = Send(address, &auth);
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_EQ(Wire(),
            "EHLO localhost\r\nHELO localhost\r\nMAIL FROM:<robot@blog.example>\r\n"
            "RCPT TO:<owner@blog.example>\r\nDATA\r\nSubject: hi\r\n\r\nbody\r\n.\r\nQUIT\r\n");
  EXPECT_FALSE(auth.server_) << "after HELO there is no authentication";
}

TEST_F(ScriptedServer, RefusalsEndTheSendWithTheServersCodeAndText) {
  struct Case {
    const char* scenario;
    const char* error;      // the whole error text, or a part of it for the last two
    const char* last_sent;  // what the wire ends with
    bool logs_in;           // whether the refusal comes after the login
  };
  const Case cases[] = {
      {"refused-recipient",
       "smtp: RCPT TO: server replied 550 \"5.1.1 <refused@example.org>: Recipient address "
       "rejected\"",
       "RCPT TO:<owner@blog.example>\r\nQUIT\r\n", true},
      {"multiline-refusal",
       "smtp: MAIL FROM: server replied 553 \"5.7.1 Sender refused\\n5.7.1 see policy\"",
       "MAIL FROM:<robot@blog.example> BODY=8BITMIME SMTPUTF8\r\nQUIT\r\n", true},
      {"no-auth", "smtp: the server does not offer authentication (no AUTH extension)",
       "EHLO localhost\r\nQUIT\r\n", false},
      // A reply slipped in before the handshake must not be read as coming under TLS.
      {"starttls-injection", "sent data before the TLS handshake", "STARTTLS\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    std::filesystem::remove(wire_);
    const std::string address = Start(c.scenario);
    RecordingLogin auth;
    auto status = Send(address, &auth);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().Text().find(c.error), std::string::npos) << status.error().Text();
    const std::string wire = Wire();
    EXPECT_TRUE(wire.ends_with(c.last_sent)) << wire;
    EXPECT_EQ(wire.find("AUTH") != std::string::npos, c.logs_in);
    EXPECT_EQ(wire.find("DATA"), std::string::npos);
  }
}

TEST_F(ScriptedServer, TheMechanismsErrorsComeBackUnchanged) {
  const std::string address = Start("default");
  {
    RecordingLogin auth;
    auth.start_error_ = Error("no way");
    auto status = Send(address, &auth);
    ASSERT_FALSE(status);
    // Compares the Error objects, not only their text: the client must pass the mechanism's error
    // on without wrapping it, so a caller can recognise it.
    EXPECT_EQ(status.error(), *auth.start_error_) << status.error().Text();
    EXPECT_EQ(Wire(), "EHLO localhost\r\nQUIT\r\n") << "nothing of the login goes out";
  }
  std::filesystem::remove(wire_);
  {
    RecordingLogin auth;
    // Strikes at the first challenge, when AUTH LOGIN is already out, so the exchange has to be
    // closed with "*" before QUIT. An error from Start comes earlier and needs only the QUIT.
    auth.next_error_ = Error("odd challenge");
    auto status = Send(address, &auth);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), *auth.next_error_) << status.error().Text();
    EXPECT_EQ(Wire(), "EHLO localhost\r\nAUTH LOGIN\r\n*\r\nQUIT\r\n")
        << "the exchange is cancelled, then the client quits";
  }
}

TEST_F(ScriptedServer, ASilentOrDrippingServerIsLeftWhenTimeIsUp) {
  Options options;
  // Bounds the whole conversation, not a single read. A limit per read would never run out against
  // "drip", where each piece that arrives would start it anew.
  options.timeout = 300ms;
  for (const char* scenario : {"silent", "drip"}) {
    SCOPED_TRACE(scenario);
    const std::string address = Start(scenario);
    auto status = Send(address, nullptr, "x", options);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(),
              "smtp: the conversation with " + address + " took longer than 300 ms");
  }
}

// The owner of a send cancels it (a background worker at its stop limit): the send ends at
// once, whatever it waits for, long before its own limits.
TEST_F(ScriptedServer, ACancelledSendEndsAtOnce) {
  const std::string address = Start("silent");
  Options options;
  options.timeout = std::chrono::hours(1);
  std::optional<platform::error::Status> result;
  auto worker = platform::async::Worker::Start({});
  ASSERT_TRUE(worker) << worker.error().Text();
  ASSERT_TRUE((*worker)->Post([&](const Context& ctx) {
    result = SendMail(ctx, address, nullptr, "robot@blog.example", recipients_, "x", options);
  }));
  (*worker)->Stop(100ms);
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().Text(), "smtp: the send to " + address + " was cancelled");
}

TEST(SmtpClient, ASendInACancelledContextDoesNotConnect) {
  namespace asio = boost::asio;
  smtp_test::Listener listener;
  const std::string address = "127.0.0.1:" + std::to_string(listener.Port());
  asio::io_context loop(1);
  asio::cancellation_signal cancel;
  std::optional<platform::error::Status> result;
  asio::spawn(
      loop,
      [&](asio::yield_context yield) {
        // Emitted by the coroutine itself before the send begins, so SendMail starts in a context
        // already cancelled. Terminal is the kind a coroutine from spawn reacts to by default; it
        // arrives through the slot bound below.
        cancel.emit(asio::cancellation_type::terminal);
        const std::vector<std::string> to = {"owner@blog.example"};
        result = SendMail(platform::async::FromYield(yield), address, nullptr, "a@b", to, "x");
      },
      asio::bind_cancellation_slot(cancel.slot(), asio::detached));
  loop.run();
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().Text(), "smtp: the send to " + address + " was cancelled");
  EXPECT_FALSE(listener.SomeoneConnected());
}

// A listener whose queue is full: the kernel leaves further connection attempts unanswered.
class FullListener {
 public:
  FullListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    filler_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    // On Linux a backlog of 0 still leaves room for one connection; the filler takes it, and
    // nobody calls accept to free it.
    listen(fd_, 0);
    // No port was set, so bind picked a free one. Reading it back into `address` has to come
    // before the connect, which uses the same variable.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    connect(filler_, reinterpret_cast<sockaddr*>(&address), size);
  }
  ~FullListener() {
    close(filler_);
    close(fd_);
  }
  int port_ = 0;

 private:
  int fd_ = -1, filler_ = -1;
};

TEST(SmtpClient, ConnectingHasALimitOfItsOwn) {
  FullListener full;
  Options options;
  options.connect_timeout = 300ms;
  const std::string address = "127.0.0.1:" + std::to_string(full.port_);
  const std::vector<std::string> to = {"owner@blog.example"};
  auto status = SendMail(Context::Background(), address, nullptr, "a@b", to, "x", options);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "smtp: connecting to " + address + " took longer than 300 ms");
}

TEST(SmtpClient, BadAddressesAreRefusedBeforeConnecting) {
  smtp_test::Listener listener;
  const std::string address = "127.0.0.1:" + std::to_string(listener.Port());
  struct Case {
    const char* from;
    std::vector<std::string> to;
    const char* error;
  };
  // A line break is refused as CR or LF alone, at either end of an address, and in the second
  // recipient as in the first: within a command it would start another one. An empty list is
  // refused as well.
  const Case cases[] = {
      {"robot@blog.example\r\nRCPT TO:<spy@evil.example>", {"owner@blog.example"}, "sender"},
      {"robot@blog.example", {"owner@blog.example\n"}, "recipient"},
      {"robot@blog.example", {"owner@blog.example", "\rspy@evil.example"}, "recipient"},
      {"robot@blog.example", {}, "no recipient"},
  };
  for (const auto& c : cases) {
    auto status = SendMail(Context::Background(), address, nullptr, c.from, c.to, "x");
    ASSERT_FALSE(status) << c.error;
    EXPECT_NE(status.error().Text().find(c.error), std::string::npos) << status.error().Text();
  }
  auto status = SendMail(Context::Background(), "127.0.0.1", nullptr, "a@b",
                         std::vector<std::string>{"c@d"}, "x");
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().Text().find("no port"), std::string::npos);
  EXPECT_FALSE(listener.SomeoneConnected());
}

TEST(SmtpClient, ARefusedConnectionIsAnError) {
  int port;
  {
    // Holds a port the system picked and gives it up at the end of the block, so the address is
    // well formed but nobody listens there.
    smtp_test::Listener gone;
    port = gone.Port();
  }
  const std::string address = "127.0.0.1:" + std::to_string(port);
  auto status = SendMail(Context::Background(), address, nullptr, "a@b",
                         std::vector<std::string>{"c@d"}, "x");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text().rfind("smtp: connecting to " + address + ": ", 0), 0u)
      << status.error().Text();
}

// A tiny server coroutine: greets, accepts everything, keeps what came after DATA.
void ServeOne(boost::asio::ip::tcp::socket socket, std::string& data,
              const boost::asio::yield_context& yield) {
  namespace asio = boost::asio;
  boost::system::error_code ec;
  std::string buffer;
  auto reply = [&](std::string_view text) {
    asio::async_write(socket, asio::buffer(text), yield[ec]);
  };
  reply("220 in-process\r\n");
  bool in_data = false;
  while (!ec) {
    // This may read past the line end, but n counts only up to and including the LF. Given
    // "a\r\n.\r\n" in one piece, n is 3 and ".\r\n" stays in the buffer, where the next round
    // finds it.
    const size_t n = asio::async_read_until(socket, asio::dynamic_buffer(buffer), '\n', yield[ec]);
    if (ec) return;
    const std::string line = buffer.substr(0, n);
    buffer.erase(0, n);
    if (in_data) {
      // Leading dots aren't undone, so `data` would keep the stuffed form; the messages of the
      // test have none.
      if (line == ".\r\n") {
        in_data = false;
        reply("250 queued\r\n");
      } else {
        data += line;
      }
    } else if (line.starts_with("EHLO")) {
      reply("250-in-process\r\n250 8BITMIME\r\n");
    } else if (line.starts_with("DATA")) {
      in_data = true;
      reply("354 go on\r\n");
    } else if (line.starts_with("QUIT")) {
      reply("221 bye\r\n");
      return;
    } else {
      reply("250 ok\r\n");
    }
  }
}

TEST(SmtpClient, InACoroutineTheSendLeavesTheThreadFreeWhileItWaits) {
  // Client and server share one thread. Were the client to block it while waiting for a
  // reply, the server could never answer and both sends would fail on their time limit.
  namespace asio = boost::asio;
  using asio::ip::tcp;
  asio::io_context loop(1);
  tcp::acceptor acceptor(loop, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const std::string address = "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  std::string data[2];
  std::optional<platform::error::Status> results[2];
  asio::spawn(
      loop,
      [&](asio::yield_context yield) {
        // Accepts exactly two connections and ends; waiting for a third would keep loop.run() from
        // returning.
        for (auto& d : data) {
          tcp::socket socket = acceptor.async_accept(yield);
          // The session gets a coroutine of its own so that the next connection can be accepted
          // meanwhile. The lambda owns the socket and is `mutable` so that it can move it on into
          // ServeOne.
          asio::spawn(
              loop,
              [&d, s = std::move(socket)](asio::yield_context y) mutable {
                ServeOne(std::move(s), d, y);
              },
              asio::detached);
        }
      },
      asio::detached);
  Options options;
  options.timeout = 5s;
  for (int i = 0; i < 2; ++i) {
    // `i` is captured by value: the coroutine runs in loop.run(), when the loop variable is gone.
    asio::spawn(
        loop,
        [&, i](asio::yield_context yield) {
          const std::vector<std::string> to = {"owner@blog.example"};
          results[i] = SendMail(platform::async::FromYield(yield), address, nullptr, "a@b", to,
                                "message " + std::to_string(i), options);
        },
        asio::detached);
  }
  loop.run();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(results[i]);
    EXPECT_TRUE(*results[i]) << results[i]->error().Text();
  }
  // The slots are filled in the order of the connections, which needn't be that of the sends, so
  // the two are put in order before comparing.
  std::sort(std::begin(data), std::end(data));
  EXPECT_EQ(data[0], "message 0\r\n");
  EXPECT_EQ(data[1], "message 1\r\n");
}

}  // namespace
