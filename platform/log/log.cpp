/*
 * Turns a message into one stamped line and passes it, under a single lock, to the installed sink
 * or else to standard error.
 */
#include "platform/log/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform::log {

namespace {

// Built on first use, so logging also works during static initialisation.
std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::function<void(std::string_view)>& Sink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

void WriteStderr(std::string_view line) {
  while (!line.empty()) {
    ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // The rest of the line is dropped: there is nowhere left to report a failing log.
      return;
    }
    line.remove_prefix(static_cast<size_t>(n));
  }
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
  const std::string line = FormatLine(std::time(nullptr), message);
  std::lock_guard guard(Lock());
  if (Sink()) {
    // The lock is not recursive: a sink must not call Print or SetSink.
    Sink()(line);
  } else {
    WriteStderr(line);
  }
}

void Fatal(std::string_view message) {
  Print(message);
  // _Exit does not flush stdio buffers.
  std::fflush(nullptr);
  std::_Exit(1);
}

void SetSink(std::function<void(std::string_view line)> sink) {
  std::lock_guard guard(Lock());
  Sink() = std::move(sink);
}

}  // namespace platform::log
