// Running programs: output and input in full (larger than a pipe holds), the order of
// results with fewer slots than commands, every bound (time, output), failures to start and
// exit statuses, and what the program does not inherit (files, blocked signals, environment).

#include "platform/process/run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace platform::process {
namespace {

error::Result<std::string> RunOne(const Command& c, const Limits& limits = {}) {
  return std::move(RunAll(std::span(&c, 1), limits)[0]);
}

TEST(RunTest, InputAndOutputLargerThanAPipe) {
  std::string big;
  for (int i = 0; big.size() < (3 << 20); ++i) big += "строка " + std::to_string(i) + "\n";
  auto out = RunOne({.argv = {"/bin/cat"}, .input = big}, {.max_output = 4 << 20});
  ASSERT_TRUE(out) << out.error().Text();
  EXPECT_EQ(*out, big);
}

TEST(RunTest, ResultsKeepTheListsOrderWithFewerSlots) {
  std::vector<Command> commands;
  for (int i = 0; i < 7; ++i) {
    commands.push_back({.argv = {"/bin/sh", "-c", "sleep 0.0" + std::to_string(7 - i) + "; cat"},
                        .input = "n" + std::to_string(i)});
  }
  auto outs = RunAll(commands, {.at_once = 3});
  ASSERT_EQ(outs.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(outs[i]) << i << ": " << outs[i].error().Text();
    EXPECT_EQ(*outs[i], "n" + std::to_string(i));
  }
}

TEST(RunTest, FailuresAndBounds) {
  struct Case {
    std::string name;
    Command command;
    Limits limits;
    std::string error;
  };
  const Case cases[] = {
      {"missing program",
       {.argv = {"/nonexistent/program"}},
       {},
       "process: cannot start /nonexistent/program: No such file or directory"},
      {"no program", {.argv = {}}, {}, "process: cannot start : no program named"},
      {"exit status",
       {.argv = {"/bin/sh", "-c", "echo partial; exit 3"}},
       {},
       "process: /bin/sh exited with status 3"},
      {"signal",
       {.argv = {"/bin/sh", "-c", "kill -9 $$"}},
       {},
       "process: /bin/sh ended by signal 9"},
      {"time",
       {.argv = {"/bin/sleep", "30"}},
       {.time = std::chrono::milliseconds(100)},
       "process: /bin/sleep took longer than 100 ms"},
      {"time with its output closed",
       {.argv = {"/bin/sh", "-c", "exec >&-; sleep 30"}},
       {.time = std::chrono::milliseconds(100)},
       "process: /bin/sh took longer than 100 ms"},
      {"output",
       {.argv = {"/usr/bin/yes"}},
       {.max_output = 100000},
       "process: /usr/bin/yes wrote more than 100000 bytes"},
      {"input not read", {.argv = {"/bin/true"}, .input = std::string(1 << 20, 'x')}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = RunOne(c.command, c.limits);
    if (c.error.empty()) {
      EXPECT_TRUE(out) << out.error().Text();
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().Text(), c.error);
    }
  }
}

// Past the bound on all programs together, the running ones are killed and the rest never
// start; those that finished before keep their output.
TEST(RunTest, TheBoundOnAllProgramsTogether) {
  const Command commands[] = {
      {.argv = {"/bin/echo", "quick"}},
      {.argv = {"/bin/sleep", "30"}},
      {.argv = {"/bin/sleep", "30"}},
      {.argv = {"/bin/echo", "late"}},
  };
  auto outs = RunAll(commands, {.at_once = 2, .total = std::chrono::milliseconds(300)});
  ASSERT_TRUE(outs[0]) << outs[0].error().Text();
  EXPECT_EQ(*outs[0], "quick\n");
  for (int i : {1, 2}) {
    ASSERT_FALSE(outs[i]);
    EXPECT_EQ(outs[i].error().Text(),
              "process: /bin/sleep not run: all programs together took longer than 300 ms");
  }
  // Two at a time: the fourth waits for a slot that frees only when the bound has passed.
  ASSERT_FALSE(outs[3]);
  EXPECT_EQ(outs[3].error().Text(),
            "process: /bin/echo not run: all programs together took longer than 300 ms");
}

// The program gets no file of ours, no blocked signal and only the environment given.
TEST(RunTest, TheProgramInheritsNothing) {
  const int stray = ::open("/dev/null", O_RDONLY);  // no close-on-exec
  ASSERT_GE(stray, 3);
  sigset_t term, before;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &before);

  const Command commands[] = {
      {.argv = {"/bin/sh", "-c", "ls /proc/$$/fd"}},
      {.argv = {"/bin/sh", "-c", "kill -TERM $$; sleep 5; echo survived"}},
      {.argv = {"/usr/bin/env"}},
  };
  auto outs = RunAll(commands, {.environment = {"LC_ALL=C.UTF-8", "A=b"}});
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(stray);

  ASSERT_TRUE(outs[0]) << outs[0].error().Text();
  EXPECT_EQ(*outs[0], "0\n1\n2\n");  // ls reads the shell's descriptors, not its own
  ASSERT_FALSE(outs[1]);
  EXPECT_EQ(outs[1].error().Text(), "process: /bin/sh ended by signal 15");
  ASSERT_TRUE(outs[2]) << outs[2].error().Text();
  EXPECT_EQ(*outs[2], "LC_ALL=C.UTF-8\nA=b\n");
}

}  // namespace
}  // namespace platform::process
