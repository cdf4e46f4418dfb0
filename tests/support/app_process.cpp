#include "tests/support/app_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace blog::tests {

namespace {

// The server's binary. Its path, like everything the child of a fork uses, is made before the
// fork: the test process may have other threads (libvips's, making test pictures), and one of
// them may hold the allocator's lock at the moment of the fork, which the child then waits on
// for ever; between fork and exec the child only makes system calls.
std::string AppBinary() {
  return BLOG_BINARY_DIR "/bin/app";
}

// The last `count` lines of `text`.
std::string LastLines(const std::string& text, std::size_t count) {
  std::size_t at = text.size();
  while (count-- > 0 && at > 0) {
    const std::size_t before = text.rfind('\n', at - 1);
    if (before == std::string::npos) return text;
    at = before;
  }
  return text.substr(at);
}

}  // namespace

namespace fs = std::filesystem;
using platform::error::Fail;

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

namespace {

// True when the process `pid` holds the socket that listens on `port`: a port found free may
// be taken by another test's server before this one binds it, and then that one answers.
bool ListensOn(pid_t pid, int port) {
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, ":%04X", static_cast<unsigned>(port));
  std::set<std::string> listening;  // the links of the sockets listening on the port
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the heading
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, skipped, inode;
    fields >> slot >> local >> remote >> state;
    if (state != "0A" || !local.ends_with(suffix)) continue;
    // Queues, timer, retransmits, uid, timeout, then the inode.
    for (int i = 0; i < 5; ++i) fields >> skipped;
    fields >> inode;
    listening.insert("socket:[" + inode + "]");
  }
  if (listening.empty()) return false;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    char link[64];
    const ssize_t n = ::readlink(fd.path().c_str(), link, sizeof link);
    if (n > 0 && listening.contains(std::string(link, static_cast<std::size_t>(n)))) return true;
  }
  return false;
}

}  // namespace

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

platform::error::Result<std::unique_ptr<AppProcess>> AppProcess::Start(AppOptions options) {
  // A port found free may be taken by another test before the server binds it: try again.
  for (int attempt = 1;; ++attempt) {
    auto app = StartOnce(options);
    if (app || attempt == 3 || app.error().Text().find("failed to listen") == std::string::npos) {
      return app;
    }
  }
}

platform::error::Status AppProcess::LayOut(AppOptions& options) {
  char tmpl[] = "/tmp/quorvale-app.XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return Fail("mkdtemp failed");
  root_ = tmpl;
  const fs::path source = BLOG_SOURCE_DIR;
  std::error_code ec;
  fs::create_directories(root_ / "cmd" / "app");
  fs::create_directories(root_ / "internal");
  fs::copy(options.web_dir.empty() ? source / "web" : options.web_dir, root_ / "web",
           fs::copy_options::recursive, ec);
  if (ec) return Fail("copy web: " + ec.message());
  fs::copy(
      options.templates_dir.empty() ? source / "internal" / "templates" : options.templates_dir,
      root_ / "internal" / "templates", fs::copy_options::recursive, ec);
  if (ec) return Fail("copy templates: " + ec.message());

  port_ = options.port > 0 ? options.port : FreePort();
  options.settings["APP_PORT"] = std::to_string(port_);
  // Servers the tests start listen on loopback only.
  options.settings.try_emplace("APP_HOST", "127.0.0.1");
  std::ofstream env(root_ / ".env");
  for (const auto& [key, value] : options.settings) env << key << "='" << value << "'\n";
  return {};
}

platform::error::Result<CommandRun> AppProcess::RunCommand(AppOptions options,
                                                           const std::vector<std::string>& words,
                                                           std::chrono::seconds wait) {
  std::unique_ptr<AppProcess> app(new AppProcess());
  if (auto laid = app->LayOut(options); !laid) return Fail(laid.error());
  const fs::path out_path = app->root_ / "stdout.txt", err_path = app->root_ / "stderr.txt";
  const fs::path directory = app->root_ / "cmd" / "app";
  const std::string binary = AppBinary();
  std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only system calls from here to exec (see AppBinary).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    ::dup2(::open("/dev/null", O_RDWR), 0);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  app->pid_ = pid;
  CommandRun run;
  if (auto status = app->WaitExit(wait); status && WIFEXITED(*status)) {
    run.status = WEXITSTATUS(*status);
  }
  app->Kill();
  std::ifstream out(out_path);
  std::stringstream text;
  text << out.rdbuf();
  run.out = text.str();
  run.err = app->Stderr();
  return run;
}

platform::error::Result<std::unique_ptr<AppProcess>> AppProcess::StartOnce(AppOptions options) {
  std::unique_ptr<AppProcess> app(new AppProcess());
  if (auto laid = app->LayOut(options); !laid) return Fail(laid.error());

  const fs::path err_path = app->root_ / "stderr.txt";
  const fs::path directory = app->root_ / "cmd" / "app";
  const std::string binary = AppBinary();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only system calls from here to exec (see AppBinary).
    // The server goes with the test process, also when a timeout kills the test.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (options.open_files_hard > 0) {
      const rlimit files{options.open_files_soft, options.open_files_hard};
      if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(125);
    }
    const int err = options.stderr_fd >= 0
                        ? options.stderr_fd
                        : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  app->pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ListensOn(pid, app->port_)) return app;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      app->pid_ = -1;
      return Fail("app exited before listening: " + app->Stderr());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Fail("app did not listen within 20 s: " + app->Stderr());
}

AppProcess::~AppProcess() {
  Kill();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void AppProcess::Kill() {
  if (pid_ <= 0) return;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    // It ended while the test took it for running (a crash, a sanitizer's report): what it
    // wrote last tells why, and the test's own failures only say that it stopped answering.
    std::cerr << "the server ended on its own ("
              << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                      : "exit status " + std::to_string(WEXITSTATUS(status)))
              << "); the end of what it wrote:\n"
              << LastLines(Stderr(), 80) << "\n";
  } else {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

void AppProcess::Signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

std::optional<int> AppProcess::WaitExit(std::chrono::milliseconds wait) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return status;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string AppProcess::Stderr() const {
  std::ifstream in(root_ / "stderr.txt");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace blog::tests
