// The error-mail sender, from its settings to the bytes a real SMTP server (aiosmtpd)
// received; a scripted server stands in where aiosmtpd cannot make the fault.

#include <gtest/gtest.h>
#include <array>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/json.hpp>
#include <optional>

#include "platform/async/yield.h"

#include "internal/services/mailer/mailer.h"
#include "tests/smtp/support.h"

namespace {

using blog::interfaces::Mailer;
using platform::async::Context;
using smtp_test::FileExists;
using smtp_test::ReadFile;
using smtp_test::ServerProcess;
using smtp_test::SmtpEnv;
using smtp_test::TempDir;

using namespace std::chrono_literals;

const std::string kUser = "robot@blog.example";
// The inner blank and the non-ASCII letters show that the password reaches the server as its plain
// UTF-8 bytes, with nothing inside it trimmed or recoded.
const std::string kPassword = "s3cret пароль";
const std::string kTo = "owner@blog.example";
const std::string kSubject = "AUTO - блог error";

// gtest builds a new fixture object for each test, so the output directory and the server belong
// to one test, while the certificates are shared by the suite. A test that replaces out_dir_ has
// to do so before it starts the next server, which gets the path on its command line.
class MailerSend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new TempDir;
    smtp_test::MakeCertificates(certs_->Path());
  }
  static void TearDownTestSuite() { delete certs_; }

  // Starts aiosmtpd on `host`, accepting kUser / `password`; with STARTTLS when `cert` names
  // one of the test certificates ("good", "other").
  int StartAiosmtpd(const std::string& host = "127.0.0.1", const std::string& cert = "",
                    bool standard_login = true, const std::string& password = kPassword) {
    std::vector<std::string> args = {"--host", host,  "--out",      Out().Path(),
                                     "--user", kUser, "--password", password};
    if (!cert.empty()) {
      args.insert(args.end(), {"--tls", *certs_ / (cert + ".pem"), *certs_ / (cert + ".key")});
    }
    if (standard_login) args.push_back("--standard-login");
    server_ = std::make_unique<ServerProcess>("aiosmtpd_server.py", args);
    return server_->Port();
  }
  int StartScripted(const std::string& scenario, const std::string& host) {
    server_ = std::make_unique<ServerProcess>(
        "scripted_server.py", std::vector<std::string>{"--host", host, "--out", Out() / "wire.log",
                                                       "--scenario", scenario});
    return server_->Port();
  }

  static std::shared_ptr<Mailer> MakeMailer(const std::string& host, const std::string& port,
                                            platform::smtp::Options options = {},
                                            const std::string& password = kPassword) {
    // Replaces the timeout in the caller's options too, so a test here can't choose its own; a
    // server that goes quiet ends the send with an error after 10 s.
    options.timeout = 10s;
    auto mailer = blog::services::mailer::Init(SmtpEnv(host, port, kUser, password), options);
    EXPECT_TRUE(mailer);
    return *mailer;
  }
  static platform::smtp::Options TrustTestCa() {
    platform::smtp::Options options;
    options.extra_ca_file = *certs_ / "ca.pem";
    return options;
  }

  // Returned by value because the object lives inside the temporary that parse() yields. Text that
  // is not a JSON object throws, which fails the test.
  boost::json::object Json(const std::string& name) const {
    return boost::json::parse(ReadFile(Out() / name)).as_object();
  }
  static std::string Str(const boost::json::value& v) { return std::string(v.as_string()); }
  bool Received(const std::string& name) const { return FileExists(Out() / name); }

  static TempDir* certs_;
  // Declared before server_: members are destroyed in reverse order, so at the end of a test the
  // server goes first and the directory it writes to after it.
  std::unique_ptr<TempDir> out_dir_ = std::make_unique<TempDir>();
  std::unique_ptr<ServerProcess> server_;
  // Where the server of the test writes what it received.
  const TempDir& Out() const { return *out_dir_; }
};

TempDir* MailerSend::certs_ = nullptr;

TEST_F(MailerSend, PlainToLoopbackTheServerGetsExactlyTheMessageAndTheLogin) {
  const int port = StartAiosmtpd();
  // Blanks around the settings are not part of them.
  auto mailer = MakeMailer(" 127.0.0.1 ", " " + std::to_string(port) + " ");
  // Covers the line shapes that matter for DATA: bare LF ends, one leading dot, two leading dots,
  // a lone dot and a last line without an end. The same dots must come back, with LF turned into
  // CRLF and one CRLF added after "last line".
  const std::string body = "db: connection refused\n.dot line\n..two dots\n.\nlast line";
  auto status = mailer->Send(Context::Background(), kTo, kSubject, body);
  ASSERT_TRUE(status) << status.error().Text();

  // What aiosmtpd keeps is the data with the dot-stuffing undone: a line "." that had not
  // been stuffed would have ended the data there.
  EXPECT_EQ(ReadFile(Out() / "message-1.eml"),
            "To: owner@blog.example\r\n"
            "From: robot@blog.example\r\n"
            "Subject: AUTO - блог error\r\n"
            "Content-Type: text/plain; charset=\"UTF-8\"\r\n"
            "\r\n"
            "db: connection refused\r\n.dot line\r\n..two dots\r\n.\r\nlast line\r\n");
  const auto envelope = Json("envelope-1.json");
  EXPECT_EQ(Str(envelope.at("mail_from")), kUser);
  EXPECT_EQ(envelope.at("rcpt_tos"), boost::json::array({kTo}));
  EXPECT_EQ(envelope.at("mail_options"), boost::json::array({"BODY=8BITMIME", "SMTPUTF8"}));
  EXPECT_EQ(envelope.at("tls"), false);
  const auto login = Json("auth-1.json");
  EXPECT_EQ(Str(login.at("mechanism")), "LOGIN");
  EXPECT_EQ(Str(login.at("login")), kUser);
  EXPECT_EQ(Str(login.at("password")), kPassword);
  EXPECT_EQ(login.at("success"), true);
}

TEST_F(MailerSend, StartTlsWithAVerifiedCertificateCarriesTheLogin) {
  struct Case {
    const char* host;  // what the settings say; the server listens there
    bool ca_as_pem;    // the test CA handed over as text instead of a file
  };
  // 127.0.0.2 is not one of the names a login may go to in clear text: only TLS lets it.
  for (const Case c : {Case{"127.0.0.2", false}, Case{"localhost", true}}) {
    SCOPED_TRACE(c.host);
    // A fresh directory per round, or the first round's auth-1.json and envelope-1.json could
    // satisfy the checks of the second.
    out_dir_ = std::make_unique<TempDir>();
    // The settings keep the name "localhost", which the certificate is checked against, while the
    // server is given an address to bind.
    const int port =
        StartAiosmtpd(c.host == std::string("localhost") ? "127.0.0.1" : c.host, "good");
    auto options = TrustTestCa();
    // The file is read before its path is cleared; with the path gone, the trust in the second
    // round comes from the text alone.
    if (c.ca_as_pem) {
      options.extra_ca_pem = ReadFile(options.extra_ca_file);
      options.extra_ca_file.clear();
    }
    auto status = MakeMailer(c.host, std::to_string(port), options)
                      ->Send(Context::Background(), kTo, kSubject, "over TLS");
    ASSERT_TRUE(status) << status.error().Text();
    EXPECT_EQ(Json("auth-1.json").at("tls"), true);
    EXPECT_EQ(Json("auth-1.json").at("success"), true);
    EXPECT_EQ(Json("envelope-1.json").at("tls"), true);
    EXPECT_TRUE(ReadFile(Out() / "message-1.eml").ends_with("\r\n\r\nover TLS\r\n"));
  }
}

TEST_F(MailerSend, FromARequestCoroutineOverTls) {
  // The way the error handler sends: inside the request's coroutine, with the stack size
  // Boost gives a coroutine by default, which the TLS handshake has to fit in.
  const int port = StartAiosmtpd("127.0.0.2", "good");
  auto mailer = MakeMailer("127.0.0.2", std::to_string(port), TrustTestCa());
  boost::asio::io_context loop(1);
  std::optional<platform::error::Status> status;
  boost::asio::spawn(
      loop,
      [&](boost::asio::yield_context yield) {
        status = mailer->Send(platform::async::FromYield(yield), kTo, kSubject, "from a request");
      },
      boost::asio::detached);
  loop.run();
  ASSERT_TRUE(status);
  ASSERT_TRUE(*status) << status->error().Text();
  EXPECT_EQ(Json("envelope-1.json").at("tls"), true);
  EXPECT_TRUE(ReadFile(Out() / "message-1.eml").ends_with("\r\n\r\nfrom a request\r\n"));
}

TEST_F(MailerSend, ACertificateThatFailsTheCheckEndsTheSendBeforeTheLogin) {
  struct Case {
    const char* cert;
    const char* listen;
    const char* host;
    bool trust_test_ca;
    const char* why;
  };
  const Case cases[] = {
      {"good", "127.0.0.1", "localhost", false, "(unable to get local issuer certificate)"},
      {"other", "127.0.0.1", "localhost", true, "(hostname mismatch)"},
      {"good", "127.0.0.1", "127.0.0.1", true, "(IP address mismatch)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const int port = StartAiosmtpd(c.listen, c.cert);
    auto mailer = MakeMailer(c.host, std::to_string(port),
                             c.trust_test_ca ? TrustTestCa() : platform::smtp::Options{});
    auto status = mailer->Send(Context::Background(), kTo, kSubject, "body");
    ASSERT_FALSE(status);
    const std::string& text = status.error().Text();
    // Only the two ends of the text are compared; what stands between them is left open.
    EXPECT_EQ(text.rfind("smtp: TLS handshake with ", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with(c.why)) << text;
    EXPECT_FALSE(Received("auth-1.json"));
    EXPECT_FALSE(Received("message-1.eml"));
  }
}

TEST_F(MailerSend, RefusedLoginsAndChallenges) {
  {
    const int port = StartAiosmtpd("127.0.0.1", "", true, "another password");
    auto status = MakeMailer("127.0.0.1", std::to_string(port))
                      ->Send(Context::Background(), kTo, kSubject, "body");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(),
              "smtp: AUTH: server replied 535 \"5.7.8 Authentication credentials invalid\"");
    // A complete but rejected login is recorded too, unlike the broken-off one below, which leaves
    // no auth-1.json.
    EXPECT_EQ(Json("auth-1.json").at("success"), false);
  }
  {
    out_dir_ = std::make_unique<TempDir>();
    // aiosmtpd's own LOGIN prompts are "User Name\0" and "Password\0", which LOGIN as this
    // sender speaks it does not answer.
    const int port = StartAiosmtpd("127.0.0.1", "", false);
    auto status = MakeMailer("localhost", std::to_string(port))
                      ->Send(Context::Background(), kTo, kSubject, "body");
    ASSERT_FALSE(status);
    // The prompt is quoted in lower case, with the NUL byte written out: "User Name\0" becomes
    // user name\x00. The error has no "smtp: " in front because it comes from the login mechanism
    // and the client passes it on unchanged.
    EXPECT_EQ(status.error().Text(), "unexpected server challenge: user name\\x00");
    EXPECT_FALSE(Received("auth-1.json"));
  }
  for (const auto& [scenario, error] :
       {std::pair{"user-name", "unexpected server challenge: user name"},
        std::pair{"username-colons", "unexpected server challenge: username:"}}) {
    out_dir_ = std::make_unique<TempDir>();
    const int port = StartScripted(scenario, "127.0.0.1");
    auto status = MakeMailer("127.0.0.1", std::to_string(port))
                      ->Send(Context::Background(), kTo, kSubject, "body");
    ASSERT_FALSE(status) << scenario;
    EXPECT_EQ(status.error().Text(), error);
    // The lone "*" cancels the AUTH exchange, and QUIT follows. Neither the name nor the password
    // appears on the wire, so a prompt that isn't understood gives nothing away.
    EXPECT_EQ(ReadFile(Out() / "wire.log"), "EHLO localhost\r\nAUTH LOGIN\r\n*\r\nQUIT\r\n");
  }
}

TEST_F(MailerSend, NoCredentialsInClearTextToAServerThatIsNotLoopbackByName) {
  // The scripted server offers AUTH LOGIN but no STARTTLS.
  const int port = StartScripted("default", "127.0.0.2");
  auto status = MakeMailer("127.0.0.2", std::to_string(port))
                    ->Send(Context::Background(), kTo, kSubject, "body");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "unencrypted connection");
  EXPECT_EQ(ReadFile(Out() / "wire.log"), "EHLO localhost\r\nQUIT\r\n");
}

// One mailer does both sends, so the second shows that a failed send leaves nothing behind that
// spoils the next.
TEST_F(MailerSend, ARefusedRecipientFailsThatSendOnly) {
  const int port = StartAiosmtpd();
  auto mailer = MakeMailer("127.0.0.1", std::to_string(port));
  auto refused = mailer->Send(Context::Background(), "refused@blog.example", kSubject, "one");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "smtp: RCPT TO: server replied 550 \"5.1.1 <refused@blog.example>: Recipient "
            "address rejected\"");
  EXPECT_FALSE(Received("message-1.eml"));
  auto next = mailer->Send(Context::Background(), kTo, kSubject, "two");
  ASSERT_TRUE(next) << next.error().Text();
  // Numbered 1 although it is the second send: the refused one never produced a message.
  EXPECT_TRUE(ReadFile(Out() / "message-1.eml").ends_with("\r\n\r\ntwo\r\n"));
}

// Each row leaves one of host, port, user and password empty or blank and the rest filled in. The
// mailer still initialises, and Send reports success without sending, so a caller can't tell from
// the status that nothing went out.
TEST(MailerDisabled, IncompleteSettingsNeverConnect) {
  smtp_test::Listener listener;
  const std::string host = "127.0.0.1", port = std::to_string(listener.Port());
  const std::array<std::string, 4> cases[] = {
      {"", port, kUser, kPassword},   {" \t", port, kUser, kPassword}, {host, "", kUser, kPassword},
      {host, "  ", kUser, kPassword}, {host, port, "", kPassword},     {host, port, " ", kPassword},
      {host, port, kUser, ""},        {host, port, kUser, "   "},
  };
  for (const auto& env : cases) {
    auto mailer = blog::services::mailer::Init(SmtpEnv(env[0], env[1], env[2], env[3]));
    ASSERT_TRUE(mailer);
    auto status = (*mailer)->Send(Context::Background(), kTo, kSubject, "body");
    EXPECT_TRUE(status) << status.error().Text();
  }
  EXPECT_FALSE(listener.SomeoneConnected());

  // The enabled sender, too, refuses a recipient with a line break before connecting.
  auto mailer = blog::services::mailer::Init(SmtpEnv(host, port, kUser, kPassword));
  ASSERT_TRUE(mailer);
  // Copied as it is into RCPT TO, the line break would end that command and the rest would be read
  // as a second one. The settings are complete and point at the listener, so only the check on the
  // recipient keeps it quiet.
  auto status = (*mailer)->Send(
      Context::Background(), "owner@blog.example\r\nRCPT TO:<spy@evil.example>", kSubject, "body");
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().Text().find("recipient"), std::string::npos);
  EXPECT_FALSE(listener.SomeoneConnected());
}

}  // namespace
