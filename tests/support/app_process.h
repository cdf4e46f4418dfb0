#pragma once
// Runs the real server binary (bin/app) for HTTP-level tests, the way an owner runs it:
// from a folder two levels below the settings file, with "../../web" and
// "./../../internal/templates" beside it.
//
//   root/.env                 written from `settings`
//   root/web                  a copy of `web_dir` (default: the repository's web/)
//   root/internal/templates   a copy of `templates_dir` (default: the repository's templates)
//   root/cmd/app              the working directory
//
// Copies, not links, so a test may add or remove files without touching the repository.
// The process is killed when the object goes away. Blocking; for test code only.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error/error.h"

namespace blog::tests {

struct AppOptions {
  // .env keys and values. APP_PORT is chosen (or `port`); APP_HOST is 127.0.0.1 unless given.
  std::map<std::string, std::string> settings;
  int port = 0;                           // the port to listen on; 0: a free one
  std::filesystem::path web_dir{};        // empty: the repository's web/
  std::filesystem::path templates_dir{};  // empty: the repository's internal/templates
  // The open-files limit (soft, hard) the process starts with; 0: inherited.
  unsigned long open_files_soft = 0, open_files_hard = 0;
  // A descriptor the process gets as its standard error (such as a pipe's writing end), in
  // place of the file that Stderr reads; -1: that file.
  int stderr_fd = -1;
};

// How a command run of the binary ended.
struct CommandRun {
  int status = -1;  // the exit status; -1 when it did not end by itself in time
  std::string out, err;
};

class AppProcess {
 public:
  // Runs the binary with the command `words` after its settings (`app media refresh`) in a
  // folder laid out as Start lays it out, and waits for it to end (up to `wait`, then kills
  // it). Errors: the folder cannot be made.
  static platform::error::Result<CommandRun> RunCommand(
      AppOptions options, const std::vector<std::string>& words,
      std::chrono::seconds wait = std::chrono::seconds(120));

  // Lays out the folder, starts the binary and waits (up to 20 s) until the process itself
  // listens on its port (not another that took the port first). Fails with the process's standard
  // error when it exits first.
  static platform::error::Result<std::unique_ptr<AppProcess>> Start(AppOptions options);
  ~AppProcess();

  int Port() const { return port_; }
  const std::filesystem::path& Root() const { return root_; }
  // What the process has written to standard error so far.
  std::string Stderr() const;
  // Sends SIGKILL and waits for the process.
  void Kill();
  // Sends `signal` to the process.
  void Signal(int signal) const;
  // Waits up to `wait` for the process to end: its wait status (as waitpid gives it), or
  // nullopt while it still runs.
  std::optional<int> WaitExit(std::chrono::milliseconds wait);

 private:
  AppProcess() = default;
  static platform::error::Result<std::unique_ptr<AppProcess>> StartOnce(AppOptions options);
  // Makes root_ with the settings file, the web directory and the templates.
  platform::error::Status LayOut(AppOptions& options);
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path root_;
};

// A free TCP port on 127.0.0.1 (bound and released; good enough for tests).
int FreePort();
// Whether something on 127.0.0.1:port takes a TCP connection now.
bool Accepts(int port);

}  // namespace blog::tests
