/*
 * Gathers the figures of the running process from procfs and the system limits. One read of
 * self/stat supplies CPU time, threads, memory and start ticks, so these belong to the same
 * moment. Each step fills its own figure and leaves it at 0 on failure.
 */
#include "platform/metrics/process.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/metrics/proc.h"

namespace platform::metrics {

namespace {

// The entries of a descriptor folder, less the descriptor that lists it.
std::uint64_t CountDescriptors(const std::string& dir_path) {
  std::uint64_t n = 0;
  if (DIR* dir = ::opendir(dir_path.c_str())) {
    const std::string own = std::to_string(::dirfd(dir));
    while (const dirent* e = ::readdir(dir)) {
      // Skips "." and ".." and the descriptor opendir itself holds, which procfs lists too.
      if (e->d_name[0] != '.' && e->d_name != own) ++n;
    }
    ::closedir(dir);
  }
  return n;
}

}  // namespace

ProcessFigures ReadProcessFigures(const std::string& proc) {
  ProcessFigures f;
  // At least 1, because sysconf returns -1 on failure and the ticks are a divisor.
  const double ticks = static_cast<double>(std::max(1L, ::sysconf(_SC_CLK_TCK)));
  const auto page = static_cast<std::uint64_t>(std::max(1L, ::sysconf(_SC_PAGESIZE)));
  if (const auto stat = ReadWholeFile(proc + "/self/stat")) {
    if (const auto cpu = ParseProcessCpuTicks(*stat))
      f.cpu_seconds = static_cast<double>(*cpu) / ticks;
    f.threads = ParseProcessStatField(*stat, 20).value_or(0);
    f.virtual_bytes = ParseProcessStatField(*stat, 23).value_or(0);
    f.resident_bytes = ParseProcessStatField(*stat, 24).value_or(0) * page;
    const auto start = ParseProcessStartTicks(*stat);
    const auto host = ReadWholeFile(proc + "/stat");
    const auto boot = host ? ParseBootTime(*host) : std::nullopt;
    // Start ticks count from boot: boot 1700000000 and 1000 ticks at 100 per second give
    // 1700000010.
    if (start && boot) f.start_time_seconds = static_cast<double>(*boot) + *start / ticks;
  }
  f.open_fds = CountDescriptors(proc + "/self/fd");
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) f.max_fds = limit.rlim_cur;
  return f;
}

}  // namespace platform::metrics
