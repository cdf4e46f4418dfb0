#include "platform/accesslog/access_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace platform::accesslog {
namespace {

using namespace std::chrono_literals;
using platform::http::Served;

// 2026-12-21 07:00:05 UTC, shown at +03:00.
std::chrono::system_clock::time_point Received() {
  return std::chrono::system_clock::from_time_t(1797836405);
}

// Sets the zone for each test and puts the old one back. In a POSIX TZ text the sign counts west
// of UTC, so "MSK-3" means +0300. tzset makes the C library take up the changed variable.
class AccessLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // An unset TZ is kept apart from an empty one, so that TearDown can unset it again.
    saved_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "MSK-3", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_tz_) {
      ::setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_tz_;
};

TEST_F(AccessLogTest, CombinedFormatWithMicroseconds) {
  struct Case {
    const char* name;
    Served served;
    std::string want;
  };
  const Served plain{.method = "GET",
                     .target = "/article/x?y=1",
                     .route = "/article/:article",
                     .status = 200,
                     .body_bytes = 5120,
                     .duration = 412'700ns,
                     .peer = "192.0.2.1",
                     .referer = "https://example.org/",
                     .user_agent = "curl/8.0"};
  // Covers the bytes that need escaping, and the "-" written for an empty peer, an empty referer
  // and an empty body.
  Served odd = plain;
  odd.target = "/a\"b\\c\x01\xff";
  odd.referer = "";
  odd.user_agent = "x\" \"injected\nline";
  odd.body_bytes = 0;
  odd.version = 10;
  odd.peer = "";
  // No method and no target, as for a request that could not be parsed; 3 ms must show as 3000.
  Served unread{.status = 400, .body_bytes = 11, .duration = 3ms};
  const Case cases[] = {
      {"plain", plain,
       "192.0.2.1 - - [21/Dec/2026:10:00:05 +0300] \"GET /article/x?y=1 HTTP/1.1\" 200 5120 "
       "\"https://example.org/\" \"curl/8.0\" 412\n"},
      {"escaped", odd,
       "- - - [21/Dec/2026:10:00:05 +0300] \"GET /a\\\"b\\\\c\\x01\\xff HTTP/1.0\" 200 - \"-\" "
       "\"x\\\" \\\"injected\\x0aline\" 412\n"},
      {"not read", unread, "- - - [21/Dec/2026:10:00:05 +0300] \"-\" 400 11 \"-\" \"-\" 3000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CombinedLine(c.served, Received()), c.want);
  }
}

// The process id keeps test runs at the same time from sharing a file.
std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid())))
      .string();
}

// Eight threads at once: every line arrives whole, none lost, each on a line of its own.
TEST_F(AccessLogTest, ThreadsWriteWholeLinesToAFile) {
  const std::string path = TempPath("access_log_threads");
  // The log appends, so lines left by an earlier run would be counted too.
  std::filesystem::remove(path);
  auto log = AccessLog::Open(path);
  ASSERT_TRUE(log) << log.error().Text();
  // A line here is 74 bytes, so a thread's 5000 lines take 370000 bytes and fit its ring of
  // 1048576. Nothing may be dropped, however late the writer runs.
  constexpr int kThreads = 8, kLines = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string agent = "agent-" + std::to_string(t);
      for (int i = 0; i < kLines; ++i) {
        (*log)->Record(Served{
            .method = "GET", .target = "/", .status = 200, .duration = 1us, .user_agent = agent});
      }
    });
  }
  // Joined before the stop, since a line recorded after it would be dropped.
  for (auto& t : threads) t.join();
  (*log)->Stop();
  EXPECT_EQ((*log)->Dropped(), 0u);
  (*log)->Record(Served{.method = "GET"});  // after the stop: dropped, nothing written
  EXPECT_EQ((*log)->Dropped(), 1u);

  std::ifstream in(path);
  std::map<std::string, int> per_agent;
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    const auto open = line.rfind(" \"agent-");
    ASSERT_NE(open, std::string::npos) << line;
    ASSERT_TRUE(line.starts_with("- - - [")) << line;
    ASSERT_TRUE(line.ends_with("\" 1")) << line;
    // Cuts out the agent's name: the 5 characters left out are the space and quote before it and
    // the quote, space and "1" after it.
    ++per_agent[line.substr(open + 2, line.size() - open - 5)];
  }
  EXPECT_EQ(lines, kThreads * kLines);
  ASSERT_EQ(per_agent.size(), static_cast<std::size_t>(kThreads));
  for (const auto& [agent, n] : per_agent) EXPECT_EQ(n, kLines) << agent;
  // Mode 0640, as long as the umask leaves the owner's bits and the group's read bit alone.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  std::filesystem::remove(path);
}

// A reader that does not read (a full pipe here, a stuck disk in life) never holds a request
// up: lines beyond the ring are dropped and counted, and what was written plus what was
// dropped is everything.
TEST_F(AccessLogTest, AStuckOutputDropsLinesInsteadOfBlocking) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Opening the pipe through /proc gives the log a write end of its own. With the test's end
  // closed, the log holds the only one, so the reader sees the end of the data once Stop closes
  // it.
  auto log = AccessLog::Open("/proc/self/fd/" + std::to_string(fds[1]));
  ::close(fds[1]);
  ASSERT_TRUE(log) << log.error().Text();
  const std::string agent(200, 'a');
  constexpr int kLines = 20000;  // about 5 MB: more than the ring and the pipe hold
  for (int i = 0; i < kLines; ++i) {
    (*log)->Record(Served{.method = "GET", .target = "/", .status = 200, .user_agent = agent});
  }
  // Checked before the reader starts, while nothing empties the pipe. At 267 bytes a line, the
  // ring holds fewer than 4000 of the 20000 lines.
  EXPECT_GT((*log)->Dropped(), 0u);
  std::uint64_t read_lines = 0;
  // Must run before Stop, which waits for a writer that may be blocked until the pipe is read.
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
      read_lines += static_cast<std::uint64_t>(std::count(buf, buf + n, '\n'));
    }
  });
  (*log)->Stop();  // closes the write end once everything queued is out
  // Only after the join may this thread use read_lines, which is a plain integer.
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(read_lines + (*log)->Dropped(), static_cast<std::uint64_t>(kLines));
}

// Standard output on a pipe whose reader stalls: the lines it cannot take are dropped and
// counted, and Stop returns instead of waiting for the reader for good.
TEST_F(AccessLogTest, AStalledPipeOnStandardOutputHoldsNoStop) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(fds[1], STDOUT_FILENO);
  ::close(fds[1]);
  auto log = AccessLog::Open("stdout");
  ASSERT_TRUE(log) << log.error().Text();
  const std::string agent(200, 'a');
  constexpr int kLines = 2000;  // about 500 KB: more than the pipe holds
  for (int i = 0; i < kLines; ++i) {
    (*log)->Record(Served{.method = "GET", .target = "/", .status = 200, .user_agent = agent});
  }
  std::thread stop([&] { (*log)->Stop(); });
  stop.join();  // a writer that blocked on the pipe would hang here
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::uint64_t read_lines = 0;
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  char buf[65536];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
    read_lines += static_cast<std::uint64_t>(std::count(buf, buf + n, '\n'));
  }
  ::close(fds[0]);
  EXPECT_GT((*log)->Dropped(), 0u);
  EXPECT_GT(read_lines, 0u);
}

TEST_F(AccessLogTest, AFileThatCannotBeOpenedIsAnError) {
  auto log = AccessLog::Open("/nonexistent-dir/access.log");
  ASSERT_FALSE(log);
  // The system's reason appears with its first letter in lower case, as Open rewrites it.
  EXPECT_EQ(log.error().Text(),
            "access log: open /nonexistent-dir/access.log: no such file or directory");
}

}  // namespace
}  // namespace platform::accesslog
