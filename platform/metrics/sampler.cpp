/*
 * Turns text files under a procfs root into one snapshot of host and process load. The constructor
 * sets a baseline of CPU counters; each Sample reads them again, derives the CPU shares from the
 * growth since that baseline and moves it forward, then reads memory, load and sockets. The new
 * figures are built in a local copy and published in one step, so readers do not wait for file
 * reads.
 */
#include "platform/metrics/sampler.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "platform/metrics/proc.h"

namespace platform::metrics {

// sysconf returns -1 on failure; raising both values to at least 1 keeps the tick rate usable as a
// divisor.
Sampler::Sampler(std::string proc)
    : proc_(std::move(proc)),
      ticks_per_second_(std::max(1L, ::sysconf(_SC_CLK_TCK))),
      page_size_(std::max(1L, ::sysconf(_SC_PAGESIZE))) {
  // The first sample measures from the very beginning, so its CPU shares mean something
  // instead of covering the instant between construction and first use: the host's since
  // boot (all counters zero), the process's since its start when /proc tells it.
  baseline_ = ReadBaseline();
  baseline_.host_busy = 0;
  baseline_.host_total = 0;
  const auto stat = ReadWholeFile(proc_ + "/self/stat");
  const auto uptime = ReadWholeFile(proc_ + "/uptime");
  const auto start = stat ? ParseProcessStartTicks(*stat) : std::nullopt;
  const auto since_boot = uptime ? ParseUptime(*uptime) : std::nullopt;
  if (start && since_boot) {
    // The start time counts ticks since boot: with an uptime of 500 s, 100 ticks per second and a
    // start at tick 20000, the process is 300 s old.
    const double age = *since_boot - static_cast<double>(*start) / ticks_per_second_;
    if (age > 0) {
      baseline_.process_ticks = 0;
      // Ticks and time go back together; changing one alone would set lifetime CPU time against a
      // short interval, or the reverse.
      baseline_.at -= std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(age));
    }
  }
}

Sampler::Baseline Sampler::ReadBaseline() const {
  Baseline b;
  b.at = std::chrono::steady_clock::now();
  if (const auto text = ReadWholeFile(proc_ + "/stat")) {
    if (const auto t = ParseProcStat(*text)) {
      b.host_busy = t->busy;
      b.host_total = t->total;
    }
  }
  if (const auto text = ReadWholeFile(proc_ + "/self/stat")) {
    if (const auto ticks = ParseProcessCpuTicks(*text)) b.process_ticks = *ticks;
  }
  return b;
}

std::vector<std::uint64_t> Sampler::ReadTcpInodes() const {
  std::vector<std::uint64_t> all;
  for (const char* table : {"/self/net/tcp", "/self/net/tcp6"}) {
    if (const auto text = ReadWholeFile(proc_ + table)) {
      const auto inodes = ParseTcpInodes(*text);
      all.insert(all.end(), inodes.begin(), inodes.end());
    }
  }
  return all;
}

std::uint64_t Sampler::CountProcessSockets(const std::vector<std::uint64_t>& tcp_inodes) const {
  // The process's socket inodes, from its descriptor links...
  std::unordered_set<std::uint64_t> own;
  const std::string fd_dir = proc_ + "/self/fd";
  if (DIR* dir = ::opendir(fd_dir.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      char link[64];
      const std::string path = fd_dir + "/" + e->d_name;
      // readlink adds no terminator and cuts silently, so the length is passed on and a completely
      // filled buffer is skipped as possibly cut.
      const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
      if (n <= 0 || n == static_cast<ssize_t>(sizeof link)) continue;
      if (const auto inode = SocketInode(std::string_view(link, static_cast<std::size_t>(n)))) {
        // Duplicated descriptors share an inode; the set counts their socket once.
        own.insert(*inode);
      }
    }
    ::closedir(dir);
  }
  // ...that the TCP tables know.
  std::uint64_t count = 0;
  for (const auto inode : tcp_inodes) count += own.count(inode);
  return count;
}

void Sampler::Sample() {
  std::lock_guard sample_lock(sample_mutex_);
  // Starting from the last snapshot lets a skipped figure keep its value; sample_mutex_ ensures no
  // other Sample publishes in between.
  Snapshot s = Latest();

  const Baseline now = ReadBaseline();
  const double seconds = std::chrono::duration<double>(now.at - baseline_.at).count();
  // A growing total rules out division by zero, and a busy count that has not fallen keeps the
  // unsigned subtraction from wrapping. Busy 100 to 250 and total 1000 to 1200 give 150 / 200, so
  // 75 %.
  if (now.host_total > baseline_.host_total && now.host_busy >= baseline_.host_busy) {
    s.os_cpu = 100.0 * static_cast<double>(now.host_busy - baseline_.host_busy) /
               static_cast<double>(now.host_total - baseline_.host_total);
  }
  if (seconds > 0.001 && now.process_ticks >= baseline_.process_ticks) {
    const double cpu_seconds = static_cast<double>(now.process_ticks - baseline_.process_ticks) /
                               static_cast<double>(ticks_per_second_);
    // 0.5 CPU seconds in 1 s is 50 % of one CPU, stored as 5.
    s.pid_cpu = 100.0 * cpu_seconds / seconds / 10.0;
  }
  baseline_ = now;

  if (const auto text = ReadWholeFile(proc_ + "/self/statm")) {
    if (const auto pages = ParseStatmResident(*text)) {
      s.pid_ram = *pages * static_cast<std::uint64_t>(page_size_);
    }
  }
  if (const auto text = ReadWholeFile(proc_ + "/meminfo")) {
    if (const auto m = ParseMeminfo(*text)) {
      s.os_total_ram = m->total;
      // Available above total gives 0, as the unsigned difference would wrap.
      s.os_ram = m->total >= m->available ? m->total - m->available : 0;
    }
  }
  if (const auto text = ReadWholeFile(proc_ + "/loadavg")) {
    if (const auto l = ParseLoadavg(*text)) s.os_load_avg = *l;
  }
  // The TCP tables are the costly files; each is read once per sample.
  const auto tcp_inodes = ReadTcpInodes();
  s.os_conns = tcp_inodes.size();
  s.pid_conns = CountProcessSockets(tcp_inodes);

  std::lock_guard latest_lock(latest_mutex_);
  latest_ = s;
}

Snapshot Sampler::Latest() const {
  std::lock_guard lock(latest_mutex_);
  return latest_;
}

}  // namespace platform::metrics
