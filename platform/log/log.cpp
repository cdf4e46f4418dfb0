#include "platform/log/log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace platform::log {

namespace {

// What a queued line costs beyond its text, so that a flood of empty lines is bounded too.
constexpr std::size_t kLineOverhead = 64;

// The logger's state. Made once and never destroyed: its writer may still be blocked on
// standard error when the process ends, and lines may be printed from static destructors.
struct Logger {
  std::mutex mu;                    // guards everything below
  std::condition_variable wake;     // lines to write, for the writer
  std::condition_variable written;  // the queue ran empty, for Flush
  std::deque<std::string> lines;
  std::size_t bytes = 0;         // queued and being written, with their overhead
  bool busy = false;             // the writer holds lines it has not finished writing
  std::uint64_t unreported = 0;  // dropped since the last report line
  bool started = false;
  // Standard error as Print writes it itself, without waiting: a description of its own that
  // does not block for a pipe (-1 until looked at), or the socket flag for a stream socket.
  int nonblocking_fd = -2;
  bool socket = false;
  std::function<void(std::string_view)> sink;
  std::atomic<std::uint64_t> dropped{0};
};

Logger& TheLogger() {
  static Logger* logger = new Logger();
  return *logger;
}

// Writes all of `text` to standard error; false when a write failed. With `within` set, it
// waits at most that long for room before each write and writes at most PIPE_BUF bytes at a
// time, which a pipe with room takes without blocking; false also when a wait ran out.
bool WriteStderr(std::string_view text,
                 std::chrono::milliseconds within = std::chrono::milliseconds(-1)) {
  const bool bounded = within.count() >= 0;
  while (!text.empty()) {
    if (bounded) {
      pollfd p{STDERR_FILENO, POLLOUT, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(within.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
    }
    const std::size_t size = bounded ? std::min<std::size_t>(text.size(), PIPE_BUF) : text.size();
    const ssize_t n = ::write(STDERR_FILENO, text.data(), size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Looks once at what standard error is, for TryWriteLocked.
void OpenNonBlockingLocked(Logger& log) {
  if (log.nonblocking_fd != -2) return;
  log.nonblocking_fd = -1;
  struct stat st {};
  if (::fstat(STDERR_FILENO, &st) != 0) return;
  log.socket = S_ISSOCK(st.st_mode);
  // A pipe's description of its own: the shared one stays as it is, for the other writers
  // and for whoever reads the other end.
  if (S_ISFIFO(st.st_mode)) {
    log.nonblocking_fd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
}

// Writes what standard error takes of `line` right now, never waiting: the bytes written, or
// -1 with errno (EAGAIN: no room now).
ssize_t TryWriteLocked(Logger& log, std::string_view line) {
  OpenNonBlockingLocked(log);
  if (log.nonblocking_fd >= 0) return ::write(log.nonblocking_fd, line.data(), line.size());
  if (log.socket) {
    return ::send(STDERR_FILENO, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  // A file or a terminal: written when it has room, which a line of PIPE_BUF bytes or fewer
  // then finds whole.
  pollfd p{STDERR_FILENO, POLLOUT, 0};
  if (line.size() > PIPE_BUF || ::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) {
    errno = EAGAIN;
    return -1;
  }
  return ::write(STDERR_FILENO, line.data(), line.size());
}

std::uint64_t CountLines(std::string_view text) {
  std::uint64_t n = 0;
  for (const char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

// Writes what the queue holds, a batch at a time, for the life of the process.
void WriterLoop(Logger& log) {
  std::unique_lock lock(log.mu);
  for (;;) {
    log.wake.wait(lock, [&] { return !log.lines.empty() || log.unreported > 0; });
    std::string batch;
    std::size_t cost = 0;
    while (!log.lines.empty()) {
      cost += log.lines.front().size() + kLineOverhead;
      batch += log.lines.front();
      log.lines.pop_front();
    }
    const std::uint64_t dropped = std::exchange(log.unreported, 0);
    log.busy = true;
    lock.unlock();
    // Lines go out before the report, so that it says how many went missing before them.
    if (dropped > 0) {
      batch += FormatLine(std::time(nullptr),
                          fmt::format("log: {} line(s) dropped: standard error did not take "
                                      "them in time",
                                      dropped));
    }
    const bool ok = WriteStderr(batch);
    lock.lock();
    // Lost with a failed write: counted in Dropped (the reader that made it fail is gone).
    if (!ok) log.dropped.fetch_add(CountLines(batch), std::memory_order_relaxed);
    log.bytes -= cost;
    log.busy = false;
    if (log.lines.empty()) log.written.notify_all();
  }
}

// Starts the writer with the first line; without one the line is written here and then.
bool StartWriterLocked(Logger& log) {
  if (log.started) return true;
  try {
    std::thread([&log] { WriterLoop(log); }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  log.started = true;
  return true;
}

// Counts a line Print could neither write nor queue: in Dropped, and in the writer's next
// report.
void DropLocked(Logger& log) {
  ++log.unreported;
  log.dropped.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

std::string FormatPrefix(const std::tm& t) {
  return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ", t.tm_year + 1900, t.tm_mon + 1,
                     t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

std::string FormatLine(std::time_t now, std::string_view message) {
  std::tm local{};
  ::localtime_r(&now, &local);
  std::string line = FormatPrefix(local);
  line.append(message);
  // The prefix keeps `line` non-empty, so back() is valid even for an empty message.
  if (line.back() != '\n') line += '\n';
  return line;
}

void Print(std::string_view message) {
  std::string line = FormatLine(std::time(nullptr), message);
  Logger& log = TheLogger();
  std::lock_guard guard(log.mu);
  if (log.sink) {
    log.sink(line);
    return;
  }
  // With nothing waiting before it, the line goes out at once when standard error has room,
  // as a log line always did; only what it cannot take now is left to the writer.
  if (log.lines.empty() && !log.busy) {
    ssize_t n;
    do {
      n = TryWriteLocked(log, line);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(line.size())) return;
    if (n < 0 && errno != EAGAIN) {  // the reader went away, or the like: the line is lost
      DropLocked(log);
      return;
    }
    if (n > 0) line.erase(0, static_cast<std::size_t>(n));
  }
  const std::size_t cost = line.size() + kLineOverhead;
  if (log.bytes + cost > kQueueBytes || !StartWriterLocked(log)) {
    DropLocked(log);
    return;
  }
  log.bytes += cost;
  log.lines.push_back(std::move(line));
  log.wake.notify_one();
}

bool Flush(std::chrono::milliseconds within) {
  Logger& log = TheLogger();
  std::unique_lock lock(log.mu);
  return log.written.wait_for(lock, within, [&] { return log.lines.empty() && !log.busy; });
}

std::uint64_t Dropped() {
  return TheLogger().dropped.load(std::memory_order_relaxed);
}

void Fatal(std::string_view message) {
  // The writer may be stuck on a stalled reader (or absent, in a forked child): what is queued
  // and the fatal line are written from here, each wait on standard error bounded.
  constexpr std::chrono::milliseconds kWait{1000};
  std::string rest;
  {
    Logger& log = TheLogger();
    std::lock_guard guard(log.mu);
    for (const std::string& line : log.lines) rest += line;
    log.lines.clear();
    if (log.sink) {
      log.sink(FormatLine(std::time(nullptr), message));
    } else {
      rest += FormatLine(std::time(nullptr), message);
    }
  }
  (void)WriteStderr(rest, kWait);
  std::_Exit(1);
}

void SetSink(std::function<void(std::string_view line)> sink) {
  Logger& log = TheLogger();
  std::lock_guard guard(log.mu);
  log.sink = std::move(sink);
}

}  // namespace platform::log
