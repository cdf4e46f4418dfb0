// A PostgreSQL frozen with SIGSTOP (the test's own cluster): its system still takes
// connections into the listen queue, and nothing answers. Requests in flight end with the
// busy page within the statement deadline instead of waiting for the thaw; the outage is a
// log line a second at most and one mail; a graceful stop ends within the drain limit.

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/faults/fault_site.h"
#include "tests/smtp/support.h"

namespace blog::tests::faults {
namespace {

std::vector<std::string> LinesWith(const std::string& log, std::string_view part) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (Contains(line, part)) lines.push_back(line);
  }
  return lines;
}

// `count` GETs of `target` at once, each on a connection of its own; their answers.
std::vector<Response> AtOnce(const FaultSite& site, const std::string& target, int count) {
  std::vector<Response> answers(static_cast<std::size_t>(count));
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] { answers[static_cast<std::size_t>(i)] = site.Get(target); });
  }
  for (auto& t : threads) t.join();
  return answers;
}

TEST(FrozenDatabase, RequestsGetTheBusyPageWithinTheirDeadlineAndTheOwnerOneMail) {
  smtp_test::TempDir mail;
  smtp_test::ServerProcess smtp(
      "aiosmtpd_server.py", {"--out", mail.Path(), "--user", "robot@quorvale.test", "--password",
                             "mail-pass", "--standard-login"});
  // Statements may run 1 s; silence 2 s beyond that gives a connection up. Opening one
  // may take 1 s, waiting for a free one 2 s.
  auto started = FaultSite::Start({{"DB_STATEMENT_TIMEOUT", "1"},
                                   {"DB_CONNECT_TIMEOUT", "1"},
                                   {"DB_POOL_WAIT_TIMEOUT", "2"},
                                   {"PAGE_CACHE", "off"},
                                   {"SMTP_HOST", "127.0.0.1"},
                                   {"SMTP_PORT", std::to_string(smtp.Port())},
                                   {"SMTP_USER", "robot@quorvale.test"},
                                   {"SMTP_PASSWORD", "mail-pass"},
                                   {"ERRORS_EMAIL", "errors@quorvale.test"}});
  ASSERT_TRUE(started) << started.error().Text();
  FaultSite& site = **started;
  site.InsertArticle("a", "А");
  ASSERT_EQ(site.Get("/article/a").status, 200);

  site.Cluster().Freeze();
  // Three times as many requests as the pool has connections: those on a pooled connection
  // wait for the server's answer, the others for a free connection or a new one.
  std::vector<Response> answers;
  std::thread load([&] { answers = AtOnce(site, "/article/a", 12); });
  // The process itself serves on meanwhile.
  EXPECT_EQ(site.Get("/healthz", std::chrono::seconds(10)).status, 200);
  load.join();
  for (const Response& r : answers) {
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_EQ(r.Header("Retry-After"), "5");
    EXPECT_TRUE(Contains(r.body, "Сервер перегружен")) << r.body;
  }

  // The outage in the log: at most one line a second, so no two lines share a time stamp.
  const auto lines = LinesWith(site.App().Stderr(), "database unreachable: ");
  ASSERT_FALSE(lines.empty()) << site.App().Stderr();
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].substr(0, 19), lines[i - 1].substr(0, 19)) << site.App().Stderr();
  }
  // And one mail, whose text is the first line's.
  const auto first_mail = std::filesystem::path(mail.Path()) / "message-1.eml";
  ASSERT_TRUE(Eventually([&] { return smtp_test::FileExists(first_mail); }));
  EXPECT_TRUE(Contains(smtp_test::ReadFile(first_mail), lines.front().substr(20)))
      << smtp_test::ReadFile(first_mail);
  EXPECT_EQ(site.Metric("quorvale_error_mails_sent_total"), 1.0);

  site.Cluster().Thaw();
  EXPECT_TRUE(Eventually([&] { return site.Get("/article/a").status == 200; }));
  EXPECT_FALSE(smtp_test::FileExists(std::filesystem::path(mail.Path()) / "message-2.eml"));
}

TEST(FrozenDatabase, AStopEndsWithinTheDrainLimit) {
  // Statements may run long, so that the drain limit, not their deadline, cuts them off and
  // their connections need cleaning: a cancel request that a frozen server never answers.
  auto started = FaultSite::Start(
      {{"DB_STATEMENT_TIMEOUT", "60"}, {"HTTP_DRAIN_SECONDS", "1"}, {"PAGE_CACHE", "off"}});
  ASSERT_TRUE(started) << started.error().Text();
  FaultSite& site = **started;
  site.InsertArticle("a", "А");
  ASSERT_EQ(site.Get("/article/a").status, 200);

  site.Cluster().Freeze();
  std::vector<Response> answers;
  std::thread load([&] { answers = AtOnce(site, "/article/a", 4); });
  ASSERT_TRUE(Eventually([&] { return site.Metric("quorvale_db_pool_in_use") == 4.0; }));
  site.App().Signal(SIGTERM);
  // The drain limit and a margin for the steps after it, none of which waits on the server.
  const auto status = site.App().WaitExit(std::chrono::seconds(11));
  load.join();
  ASSERT_TRUE(status) << "still running 10 s after the drain limit";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_TRUE(Contains(site.App().Stderr(),
                       "stopped on SIGTERM: 4 connection(s) cut off at the 1 s drain limit"))
      << site.App().Stderr();
}

}  // namespace
}  // namespace blog::tests::faults
