/*
 * Gives the mail tests real processes, sockets and files to work against, each tied to the
 * lifetime of an object. ServerProcess spawns a Python script, reads the port from the first line
 * of its output, and kills and reaps it on destruction. Listener has the kernel pick a port and
 * leaves callers in the queue. A TempDir path can go to MakeCertificates, and a Port() value, as
 * text, into SmtpEnv.
 */
#include "tests/smtp/support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace smtp_test {

namespace {

const std::string kFolder = std::string(BLOG_SOURCE_DIR) + "/tests/smtp";

// Reads the child's first line; a generous limit, since a loaded machine may start Python
// slowly. Not a timing check: it only keeps a broken script from hanging the test.
std::string ReadFirstLine(int fd) {
  std::string line;
  char c;
  // The 30 s limit applies to each byte, not the whole line. On timeout, end of file or 256
  // characters the partial text is returned, and the caller puts it in its error message.
  while (line.size() < 256) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path() / "blog-smtp-test.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ServerProcess::ServerProcess(const std::string& script, const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  // Without -u, Python would hold the port line in its buffer, since stdout is a pipe here.
  std::vector<std::string> argv_strings = {"/usr/bin/python3", "-u", "-W", "ignore",
                                           kFolder + "/" + script};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers into the strings are taken only after the insert above, which may reallocate them.
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a script that exits without printing gives end of file at
  // once.
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("cannot run /usr/bin/python3: " + std::string(strerror(rc)));
  }
  const std::string line = ReadFirstLine(pipe_fds[0]);
  close(pipe_fds[0]);
  if (line.rfind("PORT ", 0) != 0) {
    // A throwing constructor never runs the destructor, so the child is killed and reaped here.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error(script + " did not start (is python3-aiosmtpd installed? see its " +
                             "error output above); it printed: " + line);
  }
  // "PORT 40123" leaves "40123" after the five-character prefix.
  port_ = std::stoi(line.substr(5));
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// The port stays 0 in the bind, so the kernel assigns a free one and getsockname reads it back.
Listener::Listener() {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
}

Listener::~Listener() {
  close(fd_);
}

// The kernel completes connections into the backlog without accept, which makes the socket
// readable. Waits at most 200 ms, so a false answer takes that long.
bool Listener::SomeoneConnected() const {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 200) > 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool FileExists(const std::string& path) {
  return std::filesystem::exists(path);
}

void MakeCertificates(const std::string& dir) {
  const std::string command = "'" + kFolder + "/make_certs.sh' '" + dir + "'";
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("make_certs.sh failed (is the openssl command installed?)");
  }
}

std::shared_ptr<blog::testing::FakeEnv> SmtpEnv(std::string host, std::string port,
                                                std::string user, std::string password) {
  auto env = std::make_shared<blog::testing::FakeEnv>();
  env->SMTPHost = std::move(host);
  env->SMTPPort = std::move(port);
  env->SMTPUser = std::move(user);
  env->SMTPPassword = std::move(password);
  return env;
}

}  // namespace smtp_test
