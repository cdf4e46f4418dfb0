#pragma once
// Runs programs beside the server and collects what they write: for work that a program on
// the machine does best (highlighting code), with every bound a caller on a server needs.
//
//   Command c{.argv = {"/usr/bin/source-highlight", "--src-lang=cpp"}, .input = code};
//   auto outputs = platform::process::RunAll(std::span(&c, 1), {});
//   if (outputs[0]) Use(*outputs[0]);
//
// A program gets exactly the arguments given (no shell, no search of PATH: argv[0] is the
// program's path), the environment given, its input on standard input (closed once it is
// written), standard error on /dev/null, no other open file of this process, and a signal
// mask and dispositions of its own. It may run at most `time`, write at most `max_output`
// bytes; past either it is killed.
//
// Blocks the calling thread until every program has ended: call it from a worker thread,
// never from an I/O thread. Any thread; calls at the same time are independent.

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/error/error.h"

namespace platform::process {

struct Command {
  std::vector<std::string> argv;  // argv[0]: the program's path
  std::string input{};            // written to its standard input
};

struct Limits {
  std::size_t max_output = 1 << 20;        // bytes of standard output, per program
  std::chrono::milliseconds time{5000};    // per program, from its start
  std::size_t at_once = 8;                 // programs running at the same time (at least 1)
  std::vector<std::string> environment{};  // "NAME=value" entries; empty: an empty environment
  // All the programs of one call together, from its start; 0: no such bound. Past it the
  // running ones are killed and the rest are not started.
  std::chrono::milliseconds total{0};
};

// Runs every command, at most `at_once` at a time, in order of the list, and gives for each
// (in the list's order) its standard output when it exited with status 0, else the error:
//   "process: cannot start <path>: <reason>"
//   "process: <path> exited with status <n>" / "... ended by signal <n>"
//   "process: <path> took longer than <ms> ms" / "... wrote more than <n> bytes"
//   "process: <path> not run: all programs together took longer than <ms> ms" (`total`)
//   "process: <reason>" when the system refuses a pipe.
std::vector<error::Result<std::string>> RunAll(std::span<const Command> commands,
                                               const Limits& limits);

}  // namespace platform::process
