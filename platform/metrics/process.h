#pragma once
// The figures of this process that monitoring systems know by their standard names
// (process_cpu_seconds_total, process_resident_memory_bytes, ...), read from /proc at the
// moment of asking. Any thread; a figure whose file cannot be read is 0.

#include <cstdint>
#include <string>

namespace platform::metrics {

struct ProcessFigures {
  double cpu_seconds = 0;  // user and system time
  std::uint64_t resident_bytes = 0;
  std::uint64_t virtual_bytes = 0;
  std::uint64_t open_fds = 0;
  std::uint64_t max_fds = 0;  // the soft limit
  std::uint64_t threads = 0;
  double start_time_seconds = 0;  // since the epoch
};

// `proc` is the mount point of procfs (tests hand in a folder of their own).
ProcessFigures ReadProcessFigures(const std::string& proc = "/proc");

}  // namespace platform::metrics
