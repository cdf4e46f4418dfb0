/*
 * Gives each test its own database and folder, runs the real binary there as a child process and
 * collects its exit status and output. SetUp must succeed first: it creates the database, names
 * the folder after it and writes the .env that Run passes on. RunWith does the work for both forms
 * of running, while Rows, Scalar and Exec look at or change the same database directly from the
 * test's process.
 */
#include "tests/moving/command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace blog::tests::moving {

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

void CommandTest::SetUp() {
  auto db = TestDatabase::Create("moving");
  ASSERT_TRUE(db) << db.error().Text();
  db_.emplace(std::move(*db));
  dir_ = fs::temp_directory_path() / ("moving_" + db_->Name());
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  WriteSettings(*db_, dir_ / ".env");
}

void CommandTest::WriteSettings(const TestDatabase& db, const fs::path& path) {
  std::ofstream env(path);
  env << "DB_HOST=" << db.Host() << "\nDB_PORT=" << db.Port() << "\nDB_NAME=" << db.Name()
      << "\nDB_USER=" << db.User() << "\nDB_PASSWORD=" << db.Password()
      << "\nDB_MAX_OPEN_CONNS=4\nDB_MAX_IDLE_CONNS=2\nBASIC_AUTH_USER=owner\n"
         "BASIC_AUTH_PASSWORD=secret\nTIMEZONE=Europe/Moscow\n";
}

void CommandTest::TearDown() {
  // The path is still empty when SetUp failed before choosing the folder.
  if (!dir_.empty()) fs::remove_all(dir_);
}

fs::path CommandTest::Fixture(const std::string& name) {
  return fs::path(BLOG_SOURCE_DIR) / "tests/moving/fixtures" / name;
}

CommandResult CommandTest::Run(const std::vector<std::string>& words) {
  return RunWith(dir_ / ".env", words);
}

CommandResult CommandTest::RunWith(const fs::path& config, const std::vector<std::string>& words) {
  // Output goes to files, not pipes, so a command that prints a lot cannot block on a full pipe
  // while the parent only waits. O_TRUNC below clears what an earlier run left.
  const fs::path out = dir_ / "out.txt", err = dir_ / "err.txt";
  const std::string binary = BLOG_BINARY_DIR "/bin/app";
  std::vector<std::string> args = {binary, "-config", config.string()};
  args.insert(args.end(), words.begin(), words.end());
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(o, STDOUT_FILENO);
    ::dup2(e, STDERR_FILENO);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    // The pointers refer to the strings in args, which stay alive until execv; the list must end
    // with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  CommandResult result;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // With WNOHANG, waitpid returns 0 while the child is still running, so this polls every 10 ms
  // until the deadline.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the command did not end within 60 s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After a kill by signal the status keeps its initial -1.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = ReadAll(out);
  result.err = ReadAll(err);
  return result;
}

std::vector<std::vector<std::string>> CommandTest::Rows(const std::string& sql) {
  auto rows = db_->Query(sql);
  EXPECT_TRUE(rows) << sql << ": " << (rows ? "" : rows.error().Text());
  // A failed query is recorded as a test failure and gives no rows, so the test goes on to its
  // other checks.
  return rows ? *rows : std::vector<std::vector<std::string>>{};
}

std::string CommandTest::Scalar(const std::string& sql) {
  const auto rows = Rows(sql);
  return rows.empty() || rows[0].empty() ? std::string("<no row>") : rows[0][0];
}

void CommandTest::Exec(const std::string& sql) {
  auto st = db_->Exec(sql);
  ASSERT_TRUE(st) << sql << ": " << st.error().Text();
}

}  // namespace blog::tests::moving
