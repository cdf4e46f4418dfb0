// Start-up of the real binary: the fatal line, the exit statuses, the flag parser's output.
// Each case runs bin/app in a fresh folder root/a/b, two levels below root/.env, with an
// environment holding only what the case sets.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/app_process.h"
#include "tests/support/test_database.h"

namespace {

namespace fs = std::filesystem;
using blog::tests::Accepts;

const std::string kBinary = BLOG_BINARY_DIR "/bin/app";

// True if `text` starts with a log line's local time "YYYY/MM/DD HH:MM:SS ".
bool HasStamp(std::string_view text) {
  constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  if (text.size() < kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

struct Outcome {
  std::optional<int> status;  // nullopt: killed, once listening or when the wait was over
  bool listening = false;     // 127.0.0.1:port accepted a connection
  std::string out;
  std::string err;
};

// A TCP port that nothing listens on just now, on any interface (bound and released).
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Runs the binary in `cwd` with `args`, waiting up to `wait` for it to end or, when `port` is
// given, to accept connections there (then it is killed).
Outcome RunApp(const fs::path& cwd, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& vars, std::chrono::milliseconds wait,
               std::optional<int> port = std::nullopt) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  std::vector<std::string> env_text;
  for (const auto& [k, v] : vars) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{kBinary};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(kBinary.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open_fds = 2;
  bool killed = false;
  while (open_fds > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!killed && port && Accepts(*port)) outcome.listening = true;
    if ((left.count() <= 0 || outcome.listening) && !killed) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    // While waiting for the port, its connect is tried again after each short poll.
    const int timeout = killed ? 1000 : port ? std::min<int>(20, left.count()) : left.count();
    if (::poll(fds, 2, timeout) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      } else {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      }
    }
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  if (!killed && WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
  if (!killed && WIFSIGNALED(wstatus)) outcome.status = 128 + WTERMSIG(wstatus);
  return outcome;
}

struct Case {
  const char* name;
  // root/.env, two levels above the working folder; "@PORT" stands for a free port
  std::optional<std::string> dotenv;
  std::vector<std::string> args;  // "@ROOT" stands for the case's root folder
  std::map<std::string, std::string> vars;
  std::optional<int> status;  // nullopt: a successful start, accepting connections
  bool stamped;               // standard error is one log line: the local time, then `err`
  std::string err;            // the whole standard error ("@ROOT" as in args)
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

std::string DatabaseSettings(const blog::tests::TestDatabase& db) {
  return "DB_HOST=" + db.Host() + "\nDB_PORT=" + db.Port() + "\nDB_NAME=" + db.Name() +
         "\nDB_USER=" + db.User() + "\nDB_PASSWORD=" + db.Password() + "\n";
}

std::string Replaced(std::string text, std::string_view mark, const std::string& with) {
  if (auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), with);
  return text;
}

std::string WithRoot(std::string text, const fs::path& root) {
  return Replaced(std::move(text), "@ROOT", root.string());
}

// A fresh folder root/a/b to run in, with the templates and static files that a
// successful start loads beside it.
fs::path MakeRoot(const std::string& name) {
  const fs::path root =
      fs::temp_directory_path() / ("app_test_" + std::to_string(::getpid()) + "_" + name);
  fs::remove_all(root);
  fs::create_directories(root / "a" / "b");
  fs::create_directories(root / "internal");
  fs::create_symlink(fs::path(BLOG_SOURCE_DIR) / "internal" / "templates",
                     root / "internal" / "templates");
  fs::create_symlink(fs::path(BLOG_SOURCE_DIR) / "web", root / "web");
  return root;
}

class Startup : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { root_ = MakeRoot(GetParam().name); }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_P(Startup, StatusAndStandardError) {
  const Case& c = GetParam();
  std::optional<blog::tests::TestDatabase> db;
  const int port = FreePort();
  if (c.dotenv) {
    std::string dotenv = Replaced(*c.dotenv, "@PORT", std::to_string(port));
    if (auto at = dotenv.find("@DB\n"); at != std::string::npos) {
      auto made = blog::tests::TestDatabase::Create("app");
      ASSERT_TRUE(made) << made.error().Text();
      db.emplace(std::move(*made));
      dotenv.replace(at, 4, DatabaseSettings(*db));
    }
    std::ofstream(root_ / ".env", std::ios::binary) << dotenv;
  }
  std::ofstream(root_ / "other.conf", std::ios::binary) << "APP_PORT=1\nDB_MAX_OPEN_CONNS=x\n";
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(WithRoot(arg, root_));
  Outcome got = RunApp(root_ / "a" / "b", args, c.vars, std::chrono::seconds(20), port);
  EXPECT_EQ(got.status, c.status);
  EXPECT_EQ(got.listening, !c.status) << "accepting connections on the file's port " << port;
  EXPECT_EQ(got.out, "");
  std::string_view err = got.err;
  if (c.stamped) {
    ASSERT_TRUE(HasStamp(err)) << err;
    err.remove_prefix(20);
  }
  EXPECT_EQ(err, Replaced(WithRoot(c.err, root_), "@PORT", std::to_string(port)));
}

// A file that starts the server: "@DB" stands for a fresh test database's settings.
const std::string kGood = "APP_PORT=@PORT\nAPP_HOST=127.0.0.1\nDB_MAX_OPEN_CONNS=010\n@DB\n";
const std::string kUsage =
    "Usage of " + kBinary + ":\n  -config string\n    \tPath to .env config file\n";

const Case kCases[] = {
    {"missing_file", std::nullopt, {}, {}, 1, true, "open ../../.env: no such file or directory\n"},
    {"empty_flag_is_default",
     std::nullopt,
     {"-config="},
     {},
     1,
     true,
     "open ../../.env: no such file or directory\n"},
    {"flag_path_missing",
     std::nullopt,
     {"-config", "@ROOT/none.env"},
     {},
     1,
     true,
     "open @ROOT/none.env: no such file or directory\n"},
    {"bad_line",
     "APP_PORT=8080\njust some words\n",
     {},
     {},
     1,
     true,
     "While parsing config: line `just some words` doesn't match format\n"},
    {"unset_variable_line",
     "export NOPE\n",
     {},
     {},
     1,
     true,
     "While parsing config: line `export NOPE` has an unset variable\n"},
    {"bad_integers",
     "STATIC_VERSION=v2\nDB_MAX_OPEN_CONNS=ten\n",
     {},
     {},
     1,
     true,
     "2 error(s) decoding:\n\n"
     "* cannot parse 'DB_MAX_OPEN_CONNS' as int: env.ParseInt: parsing \"ten\": invalid syntax\n"
     "* cannot parse 'STATIC_VERSION' as int: env.ParseInt: parsing \"v2\": invalid syntax\n"},
    {"bad_integer_from_environment",
     kGood,
     {},
     {{"DB_MAX_OPEN_CONNS", "0x"}},
     1,
     true,
     "1 error(s) decoding:\n\n"
     "* cannot parse 'DB_MAX_OPEN_CONNS' as int: env.ParseInt: parsing \"0x\": invalid syntax\n"},
    {"config_flag_file",
     kGood,
     {"--config", "@ROOT/other.conf"},
     {},
     1,
     true,
     "1 error(s) decoding:\n\n"
     "* cannot parse 'DB_MAX_OPEN_CONNS' as int: env.ParseInt: parsing \"x\": invalid syntax\n"},
    {"public_url_not_an_origin",
     kGood + "PUBLIC_URL=https://owner@quorvale.ru:8443/blog\n",
     {},
     {},
     1,
     true,
     "1 error(s) decoding:\n\n"
     "* 'PUBLIC_URL' is not an origin such as https://quorvale.ru: "
     "\"https://owner@quorvale.ru:8443/blog\" has a path\n"},
    {"public_url_origin_starts",
     kGood + "PUBLIC_URL=https://quorvale.ru:8443\n",
     {},
     {},
     std::nullopt,
     false,
     ""},
    {"range_checks",
     kGood + "HTTP_DRAIN_SECONDS=-1\nCACHE_UNSYNCED_MAX_AGE=0\nHTTP_THREADS=1025\n",
     {},
     {},
     1,
     true,
     "3 error(s) decoding:\n\n"
     "* 'CACHE_UNSYNCED_MAX_AGE' must be between 1 and 3600, not 0\n"
     "* 'HTTP_DRAIN_SECONDS' must be between 0 and 3600, not -1\n"
     "* 'HTTP_THREADS' must be between 0 and 1024, not 1025\n"},
    // Every bad value of the file in one message, sorted, before the database is contacted:
    // its port would refuse the connection, and that is not what the owner is told.
    {"many_bad_values_all_reported_before_the_database",
     "APP_PORT=@PORT\nDB_HOST=127.0.0.1\nDB_PORT=1\nDB_NAME=x\nDB_USER=x\n"
     "DB_MAX_OPEN_CONNS=ten\nSTATIC_VERSION=v2\nHTTP_THREADS=5000\nHTTP_DRAIN_SECONDS=99999\n"
     "PAGE_CACHE=yes\nAPP_HOST=somewhere\n",
     {},
     {},
     1,
     true,
     "6 error(s) decoding:\n\n"
     "* 'APP_HOST' is not an IPv4 address such as 127.0.0.1: \"somewhere\"\n"
     "* 'HTTP_DRAIN_SECONDS' must be between 0 and 3600, not 99999\n"
     "* 'HTTP_THREADS' must be between 0 and 1024, not 5000\n"
     "* 'PAGE_CACHE' is not one of on, off: \"yes\"\n"
     "* cannot parse 'DB_MAX_OPEN_CONNS' as int: env.ParseInt: parsing \"ten\": invalid syntax\n"
     "* cannot parse 'STATIC_VERSION' as int: env.ParseInt: parsing \"v2\": invalid syntax\n"},
    {"access_log_cannot_be_opened",
     kGood + "ACCESS_LOG=/nonexistent-dir/access.log\n",
     {},
     {},
     1,
     true,
     "access log: open /nonexistent-dir/access.log: no such file or directory\n"},
    {"help_h", kGood, {"-h"}, {}, 0, false, kUsage},
    {"help_long", kGood, {"--help"}, {}, 0, false, kUsage},
    {"undefined_flag",
     kGood,
     {"-port", "80"},
     {},
     2,
     false,
     "flag provided but not defined: -port\n" + kUsage},
    {"flag_without_value",
     kGood,
     {"-config"},
     {},
     2,
     false,
     "flag needs an argument: -config\n" + kUsage},
    {"good_file_starts_silently", kGood, {}, {}, std::nullopt, false, ""},
    {"empty_environment_value_does_not_override",
     kGood,
     {},
     {{"DB_MAX_OPEN_CONNS", ""}},
     std::nullopt,
     false,
     ""},
    // Were the empty value to override, the system would pick the port.
    {"empty_port_variable_does_not_override",
     kGood,
     {},
     {{"APP_PORT", ""}},
     std::nullopt,
     false,
     ""},
    {"variable_of_absent_key_not_read",
     kGood,
     {},
     {{"STATIC_VERSION", "bad"}},
     std::nullopt,
     false,
     ""},
    {"arguments_after_non_flag_ignored", kGood, {"serve", "-nope"}, {}, std::nullopt, false, ""},
    // No open limit: the one line a successful start writes.
    {"unlimited_pool_warns_once",
     "APP_PORT=@PORT\nAPP_HOST=127.0.0.1\n@DB\n",
     {},
     {},
     std::nullopt,
     true,
     "db: warning: DB_MAX_OPEN_CONNS is 0, so the pool opens a connection for every request "
     "that asks and may use up the database server's connection slots; set a limit\n"},
};

INSTANTIATE_TEST_SUITE_P(App, Startup, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Failures after the settings were read: the database's error, or the port's. Both are one
// stamped line of standard error and status 1; the texts come from the client and the system.
class LaterFailure : public testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeRoot(testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(LaterFailure, UnreachableDatabaseEndsBeforeListening) {
  std::ofstream(root_ / ".env")
      << "APP_PORT=0\nDB_HOST=127.0.0.1\nDB_PORT=1\nDB_NAME=x\nDB_USER=x\n";
  Outcome got = RunApp(root_ / "a" / "b", {}, {}, std::chrono::seconds(20));
  EXPECT_EQ(got.status, 1);
  ASSERT_TRUE(HasStamp(got.err)) << got.err;
  EXPECT_NE(got.err.find("127.0.0.1"), std::string::npos) << got.err;
}

TEST_F(LaterFailure, PortInUseEndsAfterTheDatabaseAnswered) {
  auto db = blog::tests::TestDatabase::Create("app");
  ASSERT_TRUE(db) << db.error().Text();
  // Hold a port on every interface, as another server would.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  std::ofstream(root_ / ".env") << "APP_PORT=" << ntohs(addr.sin_port) << "\nDB_MAX_OPEN_CONNS=4\n"
                                << DatabaseSettings(*db);
  Outcome got = RunApp(root_ / "a" / "b", {}, {}, std::chrono::seconds(20));
  ::close(holder);
  EXPECT_EQ(got.status, 1);
  ASSERT_TRUE(HasStamp(got.err)) << got.err;
  EXPECT_TRUE(std::string_view(got.err).substr(20).starts_with("failed to listen: ")) << got.err;
  EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << got.err;
}

// The tests' own start of a server: when another process already listens on the port, the
// start fails with the server's reason instead of handing the test that other listener.
TEST(AppProcessStart, APortAnotherProcessListensOnIsNoStart) {
  auto db = blog::tests::TestDatabase::Create("app");
  ASSERT_TRUE(db) << db.error().Text();
  // Not inherited by the server: only the server's own socket may count as its listener.
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 8), 0);
  socklen_t len = sizeof addr;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  blog::tests::AppOptions options;
  options.port = ntohs(addr.sin_port);
  options.settings = {{"DB_HOST", db->Host()},         {"DB_PORT", db->Port()},
                      {"DB_NAME", db->Name()},         {"DB_USER", db->User()},
                      {"DB_PASSWORD", db->Password()}, {"DB_MAX_OPEN_CONNS", "2"}};
  auto app = blog::tests::AppProcess::Start(std::move(options));
  ::close(holder);
  ASSERT_FALSE(app) << "started, though another process held the port";
  EXPECT_NE(app.error().Text().find("failed to listen"), std::string::npos) << app.error().Text();
}

}  // namespace
