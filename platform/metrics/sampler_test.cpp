#include "platform/metrics/sampler.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace platform::metrics {
namespace {

namespace fs = std::filesystem;

// A procfs stand-in whose figures the test chooses.
class FakeProc {
 public:
  FakeProc() : root_(fs::temp_directory_path() / ("fake-proc-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "self/net");
    fs::create_directories(root_ / "self/fd");
  }
  ~FakeProc() { fs::remove_all(root_); }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(root_ / name) << text;
  }
  std::string Root() const { return root_.string(); }

 private:
  fs::path root_;
};

const char* kTcpHeading = "  sl  local_address rem_address   st ... inode\n";
std::string TcpLine(int inode) {
  return "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  0  0 " +
         std::to_string(inode) + " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(Sampler, FiguresFromProcFiles) {
  FakeProc proc;
  proc.Write("stat", "cpu  100 0 0 900 0 0 0 0 0 0\n");
  proc.Write("self/stat", "7 (app) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 1\n");
  Sampler sampler(proc.Root());
  EXPECT_EQ(sampler.Latest().os_total_ram, 0u);  // nothing before the first sample
  sampler.Sample();
  EXPECT_DOUBLE_EQ(sampler.Latest().os_cpu, 10.0);  // the first share is the one since boot

  // 150 of the next 200 host ticks busy: 75 %.
  proc.Write("stat", "cpu  250 0 0 950 0 0 0 0 0 0\n");
  proc.Write("self/statm", "1000 300 10 1 0 50 0\n");
  proc.Write("meminfo", "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 400 kB\n");
  proc.Write("loadavg", "1.50 1.00 0.50 1/100 7\n");
  proc.Write("self/net/tcp", std::string(kTcpHeading) + TcpLine(11) + TcpLine(12));
  proc.Write("self/net/tcp6", std::string(kTcpHeading) + TcpLine(13));
  fs::create_symlink("socket:[12]", fs::path(proc.Root()) / "self/fd/3");
  fs::create_symlink("socket:[99]", fs::path(proc.Root()) / "self/fd/4");  // not TCP
  fs::create_symlink("pipe:[11]", fs::path(proc.Root()) / "self/fd/5");
  sampler.Sample();

  const Snapshot s = sampler.Latest();
  EXPECT_DOUBLE_EQ(s.os_cpu, 75.0);
  EXPECT_EQ(s.pid_ram, 300u * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(s.os_total_ram, 1000u * 1024);
  EXPECT_EQ(s.os_ram, 600u * 1024);
  EXPECT_DOUBLE_EQ(s.os_load_avg, 1.5);
  EXPECT_EQ(s.os_conns, 3u);
  EXPECT_EQ(s.pid_conns, 1u);
  EXPECT_DOUBLE_EQ(s.pid_cpu, 0.0);  // no process ticks spent

  // A file that vanishes keeps its figure instead of dropping it to zero.
  fs::remove(fs::path(proc.Root()) / "meminfo");
  sampler.Sample();
  EXPECT_EQ(sampler.Latest().os_total_ram, 1000u * 1024);
}

TEST(Sampler, RealProcIsSane) {
  // A listening socket of this process must show in both counts.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);

  Sampler sampler;
  // Burn a little CPU so the process share has something to show.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  volatile std::uint64_t spin = 0;
  while (std::chrono::steady_clock::now() < until) spin = spin + 1;
  sampler.Sample();
  const Snapshot s = sampler.Latest();
  ::close(fd);

  EXPECT_GT(s.pid_ram, 1024u * 1024);
  EXPECT_GT(s.os_total_ram, s.os_ram);
  EXPECT_GT(s.os_ram, 0u);
  EXPECT_GE(s.pid_conns, 1u);
  EXPECT_GE(s.os_conns, s.pid_conns);
  EXPECT_GT(s.pid_cpu, 0.0);
  EXPECT_LE(s.pid_cpu, 100.0 * std::thread::hardware_concurrency() / 10.0);
  EXPECT_GE(s.os_cpu, 0.0);
  EXPECT_LE(s.os_cpu, 100.0);
  EXPECT_GE(s.os_load_avg, 0.0);
}

// Two threads sample while two others read: readers see the snapshot before the first sample
// or a whole one, never a mix of the two, and concurrent samples agree. (Run under the tsan
// preset, a missing lock shows as a race.)
TEST(Sampler, LatestWhileSampling) {
  FakeProc proc;
  proc.Write("stat", "cpu  100 0 0 900 0 0 0 0 0 0\n");
  proc.Write("self/stat", "7 (app) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 1\n");
  proc.Write("self/statm", "1000 300 10 1 0 50 0\n");
  proc.Write("meminfo", "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 400 kB\n");
  proc.Write("loadavg", "1.50 1.00 0.50 1/100 7\n");
  proc.Write("self/net/tcp", std::string(kTcpHeading) + TcpLine(11) + TcpLine(12));
  proc.Write("self/net/tcp6", std::string(kTcpHeading));
  fs::create_symlink("socket:[12]", fs::path(proc.Root()) / "self/fd/3");
  Sampler sampler(proc.Root());

  const auto whole = [](const Snapshot& s) {
    return s.os_cpu == 10.0 && s.os_total_ram == 1000u * 1024 && s.os_ram == 600u * 1024 &&
           s.os_load_avg == 1.5 && s.os_conns == 2u && s.pid_conns == 1u &&
           s.pid_ram == 300u * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  };
  const auto empty = [](const Snapshot& s) {
    return s.os_cpu == 0 && s.os_total_ram == 0 && s.os_ram == 0 && s.os_load_avg == 0 &&
           s.os_conns == 0 && s.pid_conns == 0 && s.pid_ram == 0;
  };
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) sampler.Sample();
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        const Snapshot s = sampler.Latest();
        if (!whole(s) && !empty(s)) ++torn;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  // The host's ticks did not move after the first sample, so every later one keeps its share.
  EXPECT_TRUE(whole(sampler.Latest()));
}

}  // namespace
}  // namespace platform::metrics
