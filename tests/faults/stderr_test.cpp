// Standard error that nobody reads: the server's log lines wait in a bounded queue of their
// own, so a reader that stalls (a pipe nobody empties) or went away (`app 2>&1 | tee log`, tee
// gone) costs log lines, counted, and never a request or the process.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/faults/fault_site.h"

namespace blog::tests::faults {
namespace {

// The real server on a test database whose `article` table is gone, so that every main page
// is an internal error and one log line; its standard error is the writing end of a pipe.
class StderrPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(pipe_, O_CLOEXEC), 0);
    auto db = TestDatabase::Create("stderr");
    ASSERT_TRUE(db) << db.error().Text();
    db_.emplace(std::move(*db));
    ASSERT_TRUE(db_->Exec("ALTER TABLE article RENAME TO article_away"));
    auto app = AppProcess::Start({.settings = {{"DB_HOST", db_->Host()},
                                               {"DB_PORT", db_->Port()},
                                               {"DB_NAME", db_->Name()},
                                               {"DB_USER", db_->User()},
                                               {"DB_PASSWORD", db_->Password()},
                                               {"DB_MAX_OPEN_CONNS", "4"},
                                               {"HTTP_THREADS", "2"},
                                               {"BASIC_AUTH_USER", "owner"},
                                               {"BASIC_AUTH_PASSWORD", "s3cret"},
                                               {"ERRORS_EMAIL", "errors@quorvale.test"}},
                                  .stderr_fd = pipe_[1]});
    ASSERT_TRUE(app) << app.error().Text();
    app_ = std::move(*app);
    ::close(pipe_[1]);  // the server holds the only writing end
    pipe_[1] = -1;
  }
  void TearDown() override {
    app_.reset();
    for (int fd : pipe_) {
      if (fd >= 0) ::close(fd);
    }
  }
  // `count` main pages from `threads` clients at once; how many were the 500 page. A client
  // stops at its first request that gets no answer in time (the server hangs).
  int FailedPages(int count, int threads) {
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < threads; ++t) {
      clients.emplace_back([&] {
        for (int i = 0; i < count / threads; ++i) {
          if (FaultSite::GetFrom(app_->Port(), "/", std::chrono::seconds(10)).status != 500) return;
          ++failed;
        }
      });
    }
    for (auto& c : clients) c.join();
    return failed.load();
  }

  int pipe_[2] = {-1, -1};
  std::optional<TestDatabase> db_;
  std::unique_ptr<AppProcess> app_;
};

// The pipe holds 64 KiB, some 800 of these lines, and the log's queue some 1,800 more: 4,000
// errors fill both.
TEST_F(StderrPipe, AReaderThatStallsCostsLinesNotRequests) {
  EXPECT_EQ(FailedPages(4000, 4), 4000);
  const Response health = FaultSite::GetFrom(app_->Port(), "/healthz", std::chrono::seconds(10));
  EXPECT_EQ(health.status, 200);
  // The lines that found the queue full are counted.
  EXPECT_TRUE(Eventually([&] {
    platform::http::testing::Request request{.method = "GET", .target = "/metrics"};
    request.headers = {{"Authorization", std::string(kAuthorization)},
                       {"Accept", "text/plain;version=0.0.4"}};
    auto conn = platform::http::testing::Connection::Open(app_->Port());
    if (!conn) return false;
    auto r = conn->Do(request);
    return r && Contains(r->body, "\nquorvale_log_lines_dropped_total ") &&
           !Contains(r->body, "\nquorvale_log_lines_dropped_total 0\n");
  }));
  // Once someone reads again, the lines in the queue come, and a count of what was lost.
  std::string read;
  ASSERT_TRUE(Eventually([&] {
    char buf[65536];
    ::fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(pipe_[0], buf, sizeof buf)) > 0;) {
      read.append(buf, static_cast<std::size_t>(n));
    }
    return Contains(read, "line(s) dropped: standard error did not take them in time");
  })) << read.substr(0, 2000);
}

TEST_F(StderrPipe, AReaderThatWentAwayEndsNothing) {
  ::close(pipe_[0]);  // writes to the pipe now fail with EPIPE (SIGPIPE, unless ignored)
  pipe_[0] = -1;
  EXPECT_EQ(FailedPages(20, 1), 20);
  EXPECT_EQ(FaultSite::GetFrom(app_->Port(), "/healthz").status, 200);
  EXPECT_FALSE(app_->WaitExit(std::chrono::milliseconds(0))) << "the server ended";
}

}  // namespace
}  // namespace blog::tests::faults
