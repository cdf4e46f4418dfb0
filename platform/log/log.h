#pragma once
// The standard logger: every message is one write to standard
// error, prefixed with the local date and time "YYYY/MM/DD HH:MM:SS " and ended with a line
// feed (added when missing). Safe to call from any thread; concurrent messages never mix.
//
//   platform::log::Printf("template {} not loaded: {}", name, reason);   // fmt syntax
//   platform::log::Fatal(error.Text());   // prints, then ends the process with status 1

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace platform::log {

// Writes one message as one line (the message itself may hold line feeds).
void Print(std::string_view message);

template <typename... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
  Print(fmt::format(format, std::forward<Args>(args)...));
}

// Prints the message, then ends the process at once with status 1 (no destructors run).
[[noreturn]] void Fatal(std::string_view message);

template <typename... Args>
[[noreturn]] void Fatalf(fmt::format_string<Args...> format, Args&&... args) {
  Fatal(fmt::format(format, std::forward<Args>(args)...));
}

// "YYYY/MM/DD HH:MM:SS " for the given local time.
std::string FormatPrefix(const std::tm& local);

// The prefixed line that Print writes for `message` at `now`.
std::string FormatLine(std::time_t now, std::string_view message);

// Replaces where the lines go (standard error by default); an empty function restores it.
// For tests: the sink is called with one whole line at a time, under the logger's lock.
void SetSink(std::function<void(std::string_view line)> sink);

}  // namespace platform::log
