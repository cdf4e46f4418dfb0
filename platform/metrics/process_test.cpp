/*
 * Tests the stat field and boot time parsers, then ReadProcessFigures twice: over a made-up procfs
 * folder with known figures, and over the live process, where relations and lower limits are
 * checked because exact values vary.
 */
#include "platform/metrics/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/metrics/proc.h"

namespace platform::metrics {
namespace {

// The command name holds nested parentheses, so the field numbers come out right only when counted
// from the last one. The line ends at field 24, which makes 25 null; 2 lies before the first field
// the parser serves.
TEST(ProcessFiguresTest, StatFieldsAndBootTime) {
  const std::string stat =
      "42 (a (b) c) S 1 1 1 0 -1 4194304 101 0 0 0 700 500 0 0 20 0 9 0 1000 123456789 300\n";
  EXPECT_EQ(ParseProcessStatField(stat, 3), std::nullopt);  // the state letter is no number
  EXPECT_EQ(ParseProcessStatField(stat, 20), 9u);
  EXPECT_EQ(ParseProcessStatField(stat, 23), 123456789u);
  EXPECT_EQ(ParseProcessStatField(stat, 24), 300u);
  EXPECT_EQ(ParseProcessStatField(stat, 25), std::nullopt);
  EXPECT_EQ(ParseProcessStatField(stat, 2), std::nullopt);
  EXPECT_EQ(ParseBootTime("cpu  1 2 3 4\nintr 5\nbtime 1700000000\nprocesses 9\n"), 1700000000u);
  EXPECT_EQ(ParseBootTime("cpu  1 2 3 4\n"), std::nullopt);
}

TEST(ProcessFiguresTest, FromAFolderOfItsOwn) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("process_figures_" + std::to_string(::getpid()));
  // Clears what an earlier run with the same process id may have left behind.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "self" / "fd");
  std::ofstream(dir / "self" / "stat")
      << "42 (app) S 1 1 1 0 -1 4194304 101 0 0 0 700 500 0 0 20 0 9 0 1000 123456789 300\n";
  std::ofstream(dir / "stat") << "cpu  1 2 3 4\nbtime 1700000000\n";
  // Four plain files stand for open descriptors, as the count goes by the names in the folder.
  for (const char* fd : {"0", "1", "2", "7"}) std::ofstream(dir / "self" / "fd" / fd) << "";
  const ProcessFigures f = ReadProcessFigures(dir.string());
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  // utime 700 and stime 500 add up to 1200 ticks. The divisor comes from the system, so the test
  // holds for other tick rates.
  EXPECT_DOUBLE_EQ(f.cpu_seconds, 1200 / ticks);
  EXPECT_EQ(f.threads, 9u);
  EXPECT_EQ(f.virtual_bytes, 123456789u);
  EXPECT_EQ(f.resident_bytes, 300u * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
  EXPECT_DOUBLE_EQ(f.start_time_seconds, 1700000000 + 1000 / ticks);
  EXPECT_EQ(f.open_fds, 4u);
  EXPECT_GT(f.max_fds, 0u);
  std::filesystem::remove_all(dir);
}

// The live process: its descriptors counted without the one that lists them.
TEST(ProcessFiguresTest, ThisProcess) {
  const ProcessFigures before = ReadProcessFigures();
  // Opens one more descriptor between the two readings, so the count must grow by exactly one.
  const int fd = ::dup(0);
  const ProcessFigures after = ReadProcessFigures();
  ::close(fd);
  EXPECT_EQ(after.open_fds, before.open_fds + 1);
  EXPECT_GT(before.resident_bytes, 0u);
  EXPECT_GE(before.threads, 1u);
  // 1e9 seconds after the epoch falls in 2001, so a start counted from boot instead would fail.
  EXPECT_GT(before.start_time_seconds, 1e9);
}

}  // namespace
}  // namespace platform::metrics
