#pragma once
// The standard logger: every message is one line on standard error, prefixed with the local
// date and time "YYYY/MM/DD HH:MM:SS " and ended with a line feed (added when missing). Safe to
// call from any thread; concurrent messages never mix, and one thread's lines keep their order.
//
//   platform::log::Printf("template {} not loaded: {}", name, reason);   // fmt syntax
//   platform::log::Fatal(error.Text());   // prints, then ends the process with status 1
//
// Print never waits for standard error: the line is written at once when standard error takes
// it without waiting (so lines appear as they are printed), and otherwise goes to a bounded
// queue (kQueueBytes) that one writer thread of the logger's own writes out, so a reader of
// the log that stalls (a pipe nobody reads, a slow terminal) holds no request up. A line that finds the queue full is
// dropped and counted (Dropped); once the writer gets through again it writes one line that says
// how many were dropped: "log: N line(s) dropped: standard error did not take them in time".
// A failed write (the reader went away: EPIPE, with SIGPIPE ignored by the program) loses the
// lines it held, counted the same way. The writer starts with the first line.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace platform::log {

// Bytes of lines that may wait for the writer (each line counted with a small overhead).
inline constexpr std::size_t kQueueBytes = 256 << 10;

// Queues one message as one line (the message itself may hold line feeds).
void Print(std::string_view message);

template <typename... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
  Print(fmt::format(format, std::forward<Args>(args)...));
}

// Writes what is queued and the message, waiting at most about a second for standard error
// each, then ends the process at once with status 1 (no destructors run). Any thread.
[[noreturn]] void Fatal(std::string_view message);

template <typename... Args>
[[noreturn]] void Fatalf(fmt::format_string<Args...> format, Args&&... args) {
  Fatal(fmt::format(format, std::forward<Args>(args)...));
}

// Waits until every line queued so far is written, at most `within`; whether they were. For
// the end of the process (its last lines), from any thread but the writer.
bool Flush(std::chrono::milliseconds within);

// Lines dropped since the start: the queue was full, or writing them failed. Any thread.
std::uint64_t Dropped();

// "YYYY/MM/DD HH:MM:SS " for the given local time.
std::string FormatPrefix(const std::tm& local);

// The prefixed line that Print writes for `message` at `now`.
std::string FormatLine(std::time_t now, std::string_view message);

// Replaces where the lines go (the queue to standard error by default); an empty function
// restores it. For tests: the sink is called at once with one whole line at a time, under the
// logger's lock.
void SetSink(std::function<void(std::string_view line)> sink);

}  // namespace platform::log
