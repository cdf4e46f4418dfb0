#include "platform/process/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace platform::process {

using error::Fail;
using error::Result;

namespace {

using Clock = std::chrono::steady_clock;

std::string Reason(int code) {
  return std::strerror(code);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// One program that has been started and not yet reaped.
struct Running {
  std::size_t index = 0;
  std::string path;
  pid_t pid = -1;
  int in = -1;   // our end of its standard input (a socket: a write to a program that has
                 // gone raises no SIGPIPE with MSG_NOSIGNAL)
  int out = -1;  // our end of its standard output (a pipe)
  std::size_t written = 0;
  std::string output;
  Clock::time_point deadline;
  Clock::time_point wake;  // when Wait looks at it again at the latest: its deadline or earlier
  std::optional<error::Error> failure;  // decided before it ended: time or output
};

// File actions and attributes of a spawn, freed on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Starts `command` with its standard input and output connected to us.
Result<Running> Start(const Command& command, const Limits& limits, std::size_t index) {
  Running r;
  r.index = index;
  r.path = command.argv.empty() ? std::string() : command.argv[0];
  if (command.argv.empty()) return Fail("process: cannot start : no program named");
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, in) != 0) {
    return Fail("process: " + Reason(errno));
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    const int code = errno;
    CloseFd(in[0]);
    CloseFd(in[1]);
    return Fail("process: " + Reason(code));
  }
  // The child's end blocks as a program expects; ours does not.
  ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) & ~O_NONBLOCK);
  ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);

  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, in[1], 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out[1], 1);
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  // The server blocks its stop signals in every thread; the program starts with none blocked
  // and every signal at its default.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(command.argv.size() + 1);
  for (const std::string& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(limits.environment.size() + 1);
  for (const std::string& e : limits.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const int code =
      ::posix_spawn(&r.pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data());
  CloseFd(in[1]);
  CloseFd(out[1]);
  if (code != 0) {
    CloseFd(in[0]);
    CloseFd(out[0]);
    return Fail("process: cannot start " + r.path + ": " + Reason(code));
  }
  r.in = in[0];
  r.out = out[0];
  r.deadline = Clock::now() + limits.time;
  r.wake = r.deadline;
  if (command.input.empty()) CloseFd(r.in);
  return r;
}

// Writes what the pipe takes now; closes our end once all is written or the program stopped
// reading.
void WriteSome(Running& r, const std::string& input) {
  while (r.in >= 0) {
    const ssize_t n =
        ::send(r.in, input.data() + r.written, input.size() - r.written, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) CloseFd(r.in);
      return;
    }
    r.written += static_cast<std::size_t>(n);
    if (r.written == input.size()) CloseFd(r.in);
  }
}

// Reads what is there; closes our end at the end of the output; too much output is a failure.
void ReadSome(Running& r, const Limits& limits) {
  char buffer[65536];
  while (r.out >= 0) {
    const ssize_t n = ::read(r.out, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) CloseFd(r.out);
      return;
    }
    if (n == 0) {
      CloseFd(r.out);
      return;
    }
    r.output.append(buffer, static_cast<std::size_t>(n));
    if (r.output.size() > limits.max_output) {
      r.failure = error::Error("process: " + r.path + " wrote more than " +
                               std::to_string(limits.max_output) + " bytes");
      return;
    }
  }
}

// The outcome of a program that has ended with `status`.
Result<std::string> Outcome(Running& r, int status) {
  if (r.failure) return Fail(*r.failure);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::move(r.output);
  if (WIFSIGNALED(status)) {
    return Fail("process: " + r.path + " ended by signal " + std::to_string(WTERMSIG(status)));
  }
  return Fail("process: " + r.path + " exited with status " + std::to_string(WEXITSTATUS(status)));
}

// Ends a program that failed a bound, and reaps it.
int KillAndReap(Running& r) {
  ::kill(r.pid, SIGKILL);
  CloseFd(r.in);
  CloseFd(r.out);
  int status = 0;
  while (::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// True once the program has been reaped; its result is then in `results`.
bool Settle(Running& r, const Limits& limits, std::vector<Result<std::string>>& results) {
  if (!r.failure && Clock::now() >= r.deadline) {
    r.failure = error::Error("process: " + r.path + " took longer than " +
                             std::to_string(limits.time.count()) + " ms");
  }
  if (r.failure) {
    const int status = KillAndReap(r);
    results[r.index] = Outcome(r, status);
    return true;
  }
  if (r.out >= 0) return false;
  int status = 0;
  const pid_t done = ::waitpid(r.pid, &status, WNOHANG);
  if (done == 0) return false;
  CloseFd(r.in);
  results[r.index] =
      done < 0 ? Result<std::string>(Fail("process: " + Reason(errno))) : Outcome(r, status);
  return true;
}

// Waits until one of the programs can be written to, read from, or is due to be looked at.
void Wait(std::vector<Running>& running) {
  std::vector<pollfd> fds;
  auto wait = std::chrono::milliseconds(1000);
  const auto now = Clock::now();
  for (const Running& r : running) {
    if (r.in >= 0) fds.push_back({r.in, POLLOUT, 0});
    if (r.out >= 0) fds.push_back({r.out, POLLIN, 0});
    // A program that closed its output may still be running: look again soon.
    if (r.out < 0) wait = std::min(wait, std::chrono::milliseconds(2));
    wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(
                              std::max(r.wake - now, Clock::duration::zero())));
  }
  ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
}

}  // namespace

// The failure of a program that the bound on all programs together cut off.
error::Error PastTotal(const std::string& path, const Limits& limits) {
  return error::Error("process: " + path + " not run: all programs together took longer than " +
                      std::to_string(limits.total.count()) + " ms");
}

std::vector<Result<std::string>> RunAll(std::span<const Command> commands, const Limits& limits) {
  std::vector<Result<std::string>> results(commands.size(), Fail(std::string("process: not run")));
  const std::size_t at_once = std::max<std::size_t>(limits.at_once, 1);
  const bool bounded = limits.total.count() > 0;
  const auto end = Clock::now() + limits.total;
  std::vector<Running> running;
  std::size_t next = 0;
  while (next < commands.size() || !running.empty()) {
    if (bounded && Clock::now() >= end) {
      for (Running& r : running) {
        r.failure = PastTotal(r.path, limits);
        Settle(r, limits, results);
      }
      for (; next < commands.size(); ++next) {
        const auto& argv = commands[next].argv;
        results[next] = Fail(PastTotal(argv.empty() ? std::string() : argv[0], limits));
      }
      break;
    }
    while (running.size() < at_once && next < commands.size()) {
      auto started = Start(commands[next], limits, next);
      if (started) {
        // The wait below ends no later than the bound on all programs.
        if (bounded) started->wake = std::min(started->deadline, end);
        running.push_back(std::move(*started));
      } else {
        results[next] = Fail(started.error());
      }
      ++next;
    }
    if (running.empty()) continue;
    Wait(running);
    for (Running& r : running) {
      WriteSome(r, commands[r.index].input);
      ReadSome(r, limits);
    }
    std::erase_if(running, [&](Running& r) { return Settle(r, limits, results); });
  }
  return results;
}

}  // namespace platform::process
