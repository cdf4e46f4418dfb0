/*
 * Runs the /proc parsers over short texts laid out like the real files, each with input that must
 * be rejected beside input that must parse. The last test reads a live /proc file, so it needs a
 * Linux host.
 */
#include "platform/metrics/proc.h"

#include <gtest/gtest.h>

namespace platform::metrics {
namespace {

// The second line holds other figures, which would change the sums if the parser read past the
// first. The rejected texts lack the "cpu" line or have too few figures.
TEST(ProcParse, Stat) {
  const auto t = ParseProcStat(
      "cpu  100 5 20 800 50 3 2 10 7 0\n"
      "cpu0 50 2 10 400 25 1 1 5 0 0\n");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->total, 100u + 5 + 20 + 800 + 50 + 3 + 2 + 10);  // guest (7) is inside user
  EXPECT_EQ(t->busy, t->total - 800 - 50);
  EXPECT_FALSE(ParseProcStat("cpu0 1 2 3 4 5 6 7 8\n"));
  EXPECT_FALSE(ParseProcStat("cpu  1 2 3\n"));
  EXPECT_FALSE(ParseProcStat(""));
}

// MemFree and Buffers must be passed over, and the kB figures come back multiplied by 1024.
TEST(ProcParse, Meminfo) {
  const auto m = ParseMeminfo(
      "MemTotal:       24680664 kB\nMemFree:        21710804 kB\n"
      "MemAvailable:   22458912 kB\nBuffers: 1 kB\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->total, 24680664ull * 1024);
  EXPECT_EQ(m->available, 22458912ull * 1024);
  EXPECT_FALSE(ParseMeminfo("MemTotal: 10 kB\n"));  // old kernels without MemAvailable
}

TEST(ProcParse, LoadavgAndStatm) {
  EXPECT_DOUBLE_EQ(ParseLoadavg("2.83 1.62 0.68 7/269 14527\n").value(), 2.83);
  EXPECT_FALSE(ParseLoadavg("x 1 2"));
  EXPECT_EQ(ParseStatmResident("765 434 406 5 0 123 0\n"), 434u);
  // A single figure is not enough, since the resident set is the second.
  EXPECT_FALSE(ParseStatmResident("765"));
}

TEST(ProcParse, ProcessCpuTicksSurviveOddCommandNames) {
  // utime 7, stime 5; the name holds blanks and a ")".
  const std::string rest = " S 1 1 1 0 -1 4194304 101 0 0 0 7 5 0 0 20 0 1 0 123204\n";
  EXPECT_EQ(ParseProcessCpuTicks("42 (app)" + rest), 12u);
  EXPECT_EQ(ParseProcessCpuTicks("42 (a) b (c))" + rest), 12u);
  EXPECT_FALSE(ParseProcessCpuTicks("42 app S 1"));
  // The name is closed properly here, but the line ends before field 14.
  EXPECT_FALSE(ParseProcessCpuTicks("42 (app) S 1 2"));
}

// With blanks in the name, counting words from the start of the line would miss field 22; counting
// from the last ')' finds it.
TEST(ProcParse, StartTicksAndUptime) {
  EXPECT_EQ(ParseProcessStartTicks(
                "14529 (c a t) R 14522 14522 5325 0 -1 4194304 101 0 0 0 0 0 0 0 20 0 1 0 123204 "
                "3133440 394\n"),
            123204u);
  EXPECT_FALSE(ParseProcessStartTicks("14529 (cat) R 1 2 3"));
  EXPECT_DOUBLE_EQ(ParseUptime("3520.15 50000.00\n").value(), 3520.15);
}

TEST(ProcParse, TcpInodesAndSocketLinks) {
  const auto inodes = ParseTcpInodes(
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n"
      "   0: 0100007F:DA3F 00000000:0000 0A 00000000:00000000 00:00000000 00000000   999    "
      "    0 24293 1 00000000e750d279 100 0 0 10 0\n"
      "   1: 00000000:07E8 00000000:0000 06 00000000:00000000 03:00000A2B 00000000     0    "
      "    0 0 3 0000000000000000\n");
  // The inode 0 of the second entry is kept: the parser lists what the file says and filters
  // nothing.
  EXPECT_EQ(inodes, (std::vector<std::uint64_t>{24293, 0}));
  EXPECT_TRUE(ParseTcpInodes("only the heading\n").empty());
  EXPECT_EQ(SocketInode("socket:[37717]"), 37717u);
  EXPECT_FALSE(SocketInode("pipe:[37717]"));
  // The prefix and the bracket fit, but there is no number between them.
  EXPECT_FALSE(SocketInode("socket:[]"));
  EXPECT_FALSE(SocketInode("/dev/null"));
}

TEST(ProcParse, ReadWholeFileReadsProcFiles) {
  const auto text = ReadWholeFile("/proc/self/stat");
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->empty());  // its size reads as 0, the content is not
  EXPECT_FALSE(ReadWholeFile("/nonexistent/file"));
}

}  // namespace
}  // namespace platform::metrics
