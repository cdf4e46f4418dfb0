/*
 * Checks the stamp, the line ending, whole lines under concurrency and the exit status of Fatal.
 * Most checks cut off the 20-character prefix and compare the rest.
 */
#include "platform/log/log.h"

#include <gtest/gtest.h>

#include <string_view>
#include <thread>
#include <vector>

namespace platform::log {
namespace {

// True if `text` starts with "YYYY/MM/DD HH:MM:SS ".
bool HasStamp(std::string_view text) {
  // A 'd' stands for any digit; other characters must match exactly.
  constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  if (text.size() < kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

TEST(Log, PrefixIsLocalDateAndTime) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so this is January; the one-digit values show the
  // zero padding.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  EXPECT_EQ(FormatPrefix(t), "2026/01/02 03:04:05 ");
}

TEST(Log, LineEndsWithOneLineFeed) {
  for (std::string_view message : {"boom", "boom\n"}) {
    std::string line = FormatLine(std::time(nullptr), message);
    EXPECT_TRUE(HasStamp(line)) << line;
    EXPECT_EQ(line.substr(20), "boom\n");
  }
}

TEST(Log, ConcurrentLinesNeverMix) {
  std::vector<std::string> lines;
  // `lines` needs no mutex of its own, since the sink runs under the logger's lock.
  SetSink([&lines](std::string_view line) { lines.emplace_back(line); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) Printf("thread {} message {}", t, i);
    });
  }
  for (auto& thread : threads) thread.join();
  // Restored only after the joins, so that no line goes to standard error.
  SetSink(nullptr);
  ASSERT_EQ(lines.size(), 800u);
  std::vector<int> next(8, 0);  // each thread's lines arrive whole and in its own order
  for (const auto& line : lines) {
    ASSERT_TRUE(HasStamp(line)) << line;
    const std::string_view text = std::string_view(line).substr(20);
    ASSERT_TRUE(text.starts_with("thread ") && text.size() > 8) << line;
    // "thread " takes 7 characters, so index 7 is the thread's number, a single digit with 8
    // threads.
    const int t = text[7] - '0';
    ASSERT_TRUE(t >= 0 && t < 8) << line;
    EXPECT_EQ(text, fmt::format("thread {} message {}\n", t, next[t]++));
  }
}

// Fatal runs in a child process, whose exit status and standard error are checked.
TEST(Log, FatalPrintsThenExitsWithOne) {
  // Death-test regexes are POSIX extended ones: no \d.
  EXPECT_EXIT(Fatal("open ../../.env: no such file or directory"), testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
              "open \\.\\./\\.\\./\\.env: no such file or directory\n$");
}

}  // namespace
}  // namespace platform::log
