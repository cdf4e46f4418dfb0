// Internal errors through the whole server: the 500 page with the error's status, one log
// line on standard error and one mail received by a real SMTP server (aiosmtpd), sent in the
// background: the page never waits for the mail server, even one that never answers. Other
// codes, an empty errors address and a disabled mail sender log or send what they should.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/smtp/support.h"
#include "tests/support/eventually.h"
#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

constexpr std::string_view kErrorsEmail = "errors@quorvale.test";
constexpr std::string_view kMissingTable = "relation \"article\" does not exist";

// True when `line` is a log line: local time "YYYY/MM/DD HH:MM:SS", a blank, then text.
bool HasStamp(std::string_view line) {
  constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  if (line.size() <= kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
  }
  return true;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of the server's log that report a failed page (every failure these tests cause
// is a missing table); lines the server writes about other things (its background services,
// which may speak up on a loaded machine) are left out.
std::vector<std::string> FailureLines(const std::string& log) {
  std::vector<std::string> lines;
  for (std::string& line : Lines(log)) {
    if (Contains(line, "does not exist")) lines.push_back(std::move(line));
  }
  return lines;
}

// The page of an internal error that a missing table causes: the main page without `article`,
// a tag page without `tag` (another error text). The table is back when it returns.
Response FailAPage(Site& site, const std::string& table = "article") {
  site.Exec("ALTER TABLE " + table + " RENAME TO " + table + "_away");
  Response r = site.Get(table == "article" ? "/" : "/tag/any");
  site.Exec("ALTER TABLE " + table + "_away RENAME TO " + table);
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(IsInternalErrorPage(r)) << r.body;
  return r;
}
Response FailTheMainPage(Site& site) {
  return FailAPage(site, "article");
}

// A site whose mail settings point at an aiosmtpd of the suite's own (STARTTLS off, LOGIN
// with the given user), with `Suite::kErrorsAddress` as ERRORS_EMAIL.
template <typename Suite>
class MailSiteTest : public SharedSiteTest<Suite> {
 public:
  static SiteOptions Options() {
    out_ = std::make_unique<smtp_test::TempDir>();
    smtp_ = std::make_unique<smtp_test::ServerProcess>(
        "aiosmtpd_server.py",
        std::vector<std::string>{"--out", out_->Path(), "--user", "robot@quorvale.test",
                                 "--password", "mail-pass", "--standard-login"});
    return {.settings = {{"SMTP_HOST", "127.0.0.1"},
                         {"SMTP_PORT", std::to_string(smtp_->Port())},
                         {"SMTP_USER", "robot@quorvale.test"},
                         {"SMTP_PASSWORD", "mail-pass"},
                         {"ERRORS_EMAIL", std::string(Suite::kErrorsAddress)}}};
  }
  static void TearDownTestSuite() {
    SharedSiteTest<Suite>::TearDownTestSuite();
    smtp_.reset();
    out_.reset();
  }

 protected:
  // Every message the SMTP server has received, in order.
  static std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (int n = 1; smtp_test::FileExists(*out_ / ("message-" + std::to_string(n) + ".eml")); ++n) {
      out.push_back(smtp_test::ReadFile(*out_ / ("message-" + std::to_string(n) + ".eml")));
    }
    return out;
  }

 private:
  inline static std::unique_ptr<smtp_test::TempDir> out_;
  inline static std::unique_ptr<smtp_test::ServerProcess> smtp_;
};

class WebErrorMail : public MailSiteTest<WebErrorMail> {
 public:
  static constexpr std::string_view kErrorsAddress = kErrorsEmail;
};

TEST_F(WebErrorMail, DatabaseFailureIsLoggedAndMailed) {
  const std::size_t lines_before = FailureLines(site().ServerLog()).size();
  const std::size_t mails_before = Messages().size();
  FailTheMainPage(site());

  // One log line with the error's text.
  const auto lines = FailureLines(site().ServerLog());
  ASSERT_EQ(lines.size(), lines_before + 1) << site().ServerLog();
  const std::string& line = lines.back();
  EXPECT_TRUE(HasStamp(line)) << line;
  const std::string text = line.size() > 20 ? line.substr(20) : "";
  EXPECT_TRUE(Contains(text, kMissingTable)) << line;

  // One mail, sent after the page was answered, whose body is that text.
  ASSERT_TRUE(Eventually([&] { return Messages().size() > mails_before; }));
  const auto mails = Messages();
  ASSERT_EQ(mails.size(), mails_before + 1);
  const std::string& mail = mails.back();
  const std::size_t blank = mail.find("\r\n\r\n");
  ASSERT_NE(blank, std::string::npos) << mail;
  const std::string head = mail.substr(0, blank + 2);
  EXPECT_TRUE(Contains(head, "To: " + std::string(kErrorsEmail) + "\r\n")) << head;
  EXPECT_TRUE(Contains(head, "Subject: AUTO - quorvale.ru error\r\n")) << head;
  EXPECT_EQ(mail.substr(blank + 4), text + "\r\n");
}

// Each failure is logged, but one text is mailed at most once a minute: a client that can
// cause a 500 cannot make the server flood the mailbox. Another text is mailed.
TEST_F(WebErrorMail, TheSameTextIsMailedOnceAMinute) {
  FailTheMainPage(site());
  ASSERT_TRUE(Eventually([&] { return !Messages().empty(); }));
  const std::size_t lines_before = FailureLines(site().ServerLog()).size();
  const std::size_t mails_before = Messages().size();
  FailTheMainPage(site());
  FailTheMainPage(site());
  FailAPage(site(), "tag");
  ASSERT_TRUE(Eventually([&] { return Messages().size() > mails_before; }));
  const auto lines = FailureLines(site().ServerLog());
  ASSERT_EQ(lines.size(), lines_before + 3) << site().ServerLog();
  EXPECT_TRUE(Contains(lines[lines_before], kMissingTable)) << lines[lines_before];
  EXPECT_TRUE(Contains(lines[lines_before + 2], "relation \"tag\" does not exist"))
      << lines[lines_before + 2];
  const auto mails = Messages();
  ASSERT_EQ(mails.size(), mails_before + 1);
  EXPECT_TRUE(Contains(mails.back(), "relation \"tag\" does not exist")) << mails.back();
}

// Only code 500 is an internal error: the others show their page and leave no trace.
TEST_F(WebErrorMail, OtherCodesAreNeitherLoggedNorMailed) {
  const std::string log_before = site().ServerLog();
  const std::size_t mails_before = Messages().size();
  struct Case {
    std::string method, target;
    int status;
  };
  const Case cases[] = {
      {"GET", "/no/such/page", 404}, {"GET", "/article/missing", 404},
      {"GET", "/api/thing", 403},    {"POST", "/", 405},
      {"HEAD", "/metrics", 401},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(site().Send(c.method, c.target).status, c.status) << c.method << " " << c.target;
  }
  EXPECT_EQ(site().Owner("HEAD", "/metrics").status, 405);
  EXPECT_EQ(site().ServerLog(), log_before);
  EXPECT_EQ(Messages().size(), mails_before);
}

// The mail sender is on, but there is no address to write to: no log line, no mail.
class WebErrorMailWithoutAddress : public MailSiteTest<WebErrorMailWithoutAddress> {
 public:
  static constexpr std::string_view kErrorsAddress = "";
};

TEST_F(WebErrorMailWithoutAddress, ShowsThePageOnly) {
  FailTheMainPage(site());
  EXPECT_EQ(site().ServerLog(), "");
  EXPECT_TRUE(Messages().empty());
}

// A loopback port that refuses every connection for as long as the object lives: bound, so
// that nobody else can take it, but not listening.
class DeadPort {
 public:
  DeadPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~DeadPort() { ::close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The SMTP server is down: the page and the error's log line are as always, and the failed
// send is logged with its reason.
class WebErrorMailToADeadServer : public SharedSiteTest<WebErrorMailToADeadServer> {
 public:
  static SiteOptions Options() {
    return {.settings = {{"SMTP_HOST", "127.0.0.1"},
                         {"SMTP_PORT", std::to_string(dead_.Port())},
                         {"SMTP_USER", "robot@quorvale.test"},
                         {"SMTP_PASSWORD", "mail-pass"},
                         {"ERRORS_EMAIL", std::string(kErrorsEmail)}}};
  }

 protected:
  inline static DeadPort dead_;
};

TEST_F(WebErrorMailToADeadServer, ShowsThePageAndLogsTheFailedSend) {
  FailTheMainPage(site());
  ASSERT_TRUE(Eventually([&] { return Lines(site().ServerLog()).size() >= 2; }))
      << site().ServerLog();
  const auto lines = Lines(site().ServerLog());
  ASSERT_EQ(lines.size(), 2u) << site().ServerLog();
  EXPECT_TRUE(HasStamp(lines[0])) << lines[0];
  EXPECT_TRUE(Contains(lines[0], kMissingTable)) << lines[0];
  EXPECT_TRUE(HasStamp(lines[1])) << lines[1];
  const std::string address = "127.0.0.1:" + std::to_string(dead_.Port());
  EXPECT_TRUE(Contains(lines[1], "error mail: sending failed: smtp: connecting to " + address +
                                     ": Connection refused"))
      << lines[1];
  // The server goes on serving.
  EXPECT_EQ(site().Get("/").status, 200);
}

// A mail server that takes connections and never says a word: the client waits for its
// greeting until the conversation's limit (30 s). The page must not wait with it.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd_, 16) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~SilentServer() {
    for (int fd : accepted_) ::close(fd);
    ::close(fd_);
  }
  int Port() const { return port_; }

  // Takes the next connection within `wait`; false when none came.
  bool Accept(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return false;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    accepted_.push_back(fd);
    return true;
  }
  // True while the last connection taken is open and the client sent nothing on it.
  bool LastIsOpenAndQuiet() const {
    char byte;
    const ssize_t n = ::recv(accepted_.back(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> accepted_;
};

class WebErrorMailToASilentServer : public SharedSiteTest<WebErrorMailToASilentServer> {
 public:
  static SiteOptions Options() {
    return {.settings = {{"SMTP_HOST", "127.0.0.1"},
                         {"SMTP_PORT", std::to_string(silent_.Port())},
                         {"SMTP_USER", "robot@quorvale.test"},
                         {"SMTP_PASSWORD", "mail-pass"},
                         {"ERRORS_EMAIL", std::string(kErrorsEmail)}}};
  }

 protected:
  inline static SilentServer silent_;
};

TEST_F(WebErrorMailToASilentServer, ThePageIsAnsweredWhileTheMailWaits) {
  FailTheMainPage(site());
  // The mail's connection is there, open and waiting for a greeting, while the page is
  // already answered: the page did not wait for the mail.
  ASSERT_TRUE(silent_.Accept(std::chrono::seconds(20)));
  EXPECT_TRUE(silent_.LastIsOpenAndQuiet());

  // Another failure while that conversation hangs: its page comes at once as well, and its
  // mail waits for the first conversation instead of opening a second one.
  FailAPage(site(), "tag");
  EXPECT_FALSE(silent_.Accept(std::chrono::milliseconds(300)));
  EXPECT_TRUE(silent_.LastIsOpenAndQuiet());
  EXPECT_EQ(site().Get("/").status, 200);
  EXPECT_EQ(FailureLines(site().ServerLog()).size(), 2u) << site().ServerLog();
}

// An address but no SMTP settings: the mail sender is off, the log line is still written.
class WebErrorLogWithoutMailer : public SharedSiteTest<WebErrorLogWithoutMailer> {
 public:
  static SiteOptions Options() {
    return {.settings = {{"ERRORS_EMAIL", std::string(kErrorsEmail)}}};
  }
};

TEST_F(WebErrorLogWithoutMailer, LogsTheError) {
  const std::size_t before = FailureLines(site().ServerLog()).size();
  FailTheMainPage(site());
  const auto lines = FailureLines(site().ServerLog());
  ASSERT_EQ(lines.size(), before + 1) << site().ServerLog();
  EXPECT_TRUE(HasStamp(lines.back())) << lines.back();
  EXPECT_TRUE(Contains(lines.back(), kMissingTable)) << lines.back();
}

}  // namespace
}  // namespace blog::tests::webapp
