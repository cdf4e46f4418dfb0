// Internal errors through the whole server: the 500 page with the error's status, one log
// line on standard error and one mail received by a real SMTP server (aiosmtpd). Other
// codes, an empty errors address and a disabled mail sender log or send what they should.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "internal/services/handler/site.h"
#include "tests/smtp/support.h"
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

// The page of an internal error that a missing table causes on the main page; the table is
// back when it returns.
Response FailTheMainPage(Site& site) {
  site.Exec("ALTER TABLE article RENAME TO article_away");
  Response r = site.Get("/");
  site.Exec("ALTER TABLE article_away RENAME TO article");
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(IsInternalErrorPage(r)) << r.body;
  return r;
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
  const std::size_t lines_before = Lines(site().ServerLog()).size();
  const std::size_t mails_before = Messages().size();
  FailTheMainPage(site());

  // One log line with the error's text.
  const auto lines = Lines(site().ServerLog());
  ASSERT_EQ(lines.size(), lines_before + 1) << site().ServerLog();
  const std::string& line = lines.back();
  EXPECT_TRUE(HasStamp(line)) << line;
  const std::string text = line.size() > 20 ? line.substr(20) : "";
  EXPECT_TRUE(Contains(text, kMissingTable)) << line;

  // One mail, received before the page was answered, whose body is that text.
  const auto mails = Messages();
  ASSERT_EQ(mails.size(), mails_before + 1);
  const std::string& mail = mails.back();
  const std::size_t blank = mail.find("\r\n\r\n");
  ASSERT_NE(blank, std::string::npos) << mail;
  const std::string head = mail.substr(0, blank + 2);
  EXPECT_TRUE(Contains(head, "To: " + std::string(kErrorsEmail) + "\r\n")) << head;
  EXPECT_TRUE(Contains(
      head, "Subject: AUTO - " + std::string(services::handler::kSiteDomain) + " error\r\n"))
      << head;
  EXPECT_EQ(mail.substr(blank + 4), text + "\r\n");
}

TEST_F(WebErrorMail, TwoFailuresTwoMails) {
  const std::size_t mails_before = Messages().size();
  FailTheMainPage(site());
  FailTheMainPage(site());
  EXPECT_EQ(Messages().size(), mails_before + 2);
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

// The SMTP server is down: the send fails, which leaves no trace; the page and the one log
// line are as always.
class WebErrorMailToADeadServer : public SharedSiteTest<WebErrorMailToADeadServer> {
 public:
  static SiteOptions Options() {
    return {.settings = {{"SMTP_HOST", "127.0.0.1"},
                         {"SMTP_PORT", std::to_string(dead_.Port())},
                         {"SMTP_USER", "robot@quorvale.test"},
                         {"SMTP_PASSWORD", "mail-pass"},
                         {"ERRORS_EMAIL", std::string(kErrorsEmail)}}};
  }

 private:
  inline static DeadPort dead_;
};

TEST_F(WebErrorMailToADeadServer, ShowsThePageAndLogsOnce) {
  FailTheMainPage(site());
  const auto lines = Lines(site().ServerLog());
  ASSERT_EQ(lines.size(), 1u) << site().ServerLog();
  EXPECT_TRUE(HasStamp(lines[0])) << lines[0];
  EXPECT_TRUE(Contains(lines[0], kMissingTable)) << lines[0];
  // The server goes on serving.
  EXPECT_EQ(site().Get("/").status, 200);
}

// An address but no SMTP settings: the mail sender is off, the log line is still written.
class WebErrorLogWithoutMailer : public SharedSiteTest<WebErrorLogWithoutMailer> {
 public:
  static SiteOptions Options() {
    return {.settings = {{"ERRORS_EMAIL", std::string(kErrorsEmail)}}};
  }
};

TEST_F(WebErrorLogWithoutMailer, LogsTheError) {
  const std::size_t before = Lines(site().ServerLog()).size();
  FailTheMainPage(site());
  const auto lines = Lines(site().ServerLog());
  ASSERT_EQ(lines.size(), before + 1) << site().ServerLog();
  EXPECT_TRUE(HasStamp(lines.back())) << lines.back();
  EXPECT_TRUE(Contains(lines.back(), kMissingTable)) << lines.back();
}

}  // namespace
}  // namespace blog::tests::webapp
