#pragma once
// Host and process figures gathered from /proc.
//
// A Sampler keeps the latest snapshot. Sample() reads /proc and replaces it; shares of CPU
// time are measured between two samples (the first one: the host's since boot, the
// process's since it started). Latest() may be called from any thread at any time; Sample() calls
// are serialised internally, so a periodic task and a test may both call it.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform::metrics {

struct Snapshot {
  // The process.
  double pid_cpu = 0;           // CPU share in percent of one CPU, divided by 10
  std::uint64_t pid_ram = 0;    // resident memory, bytes
  std::uint64_t pid_conns = 0;  // TCP sockets (IPv4 and IPv6), listening ones included
  // The host.
  double os_cpu = 0;               // CPU share of all CPUs, percent
  std::uint64_t os_ram = 0;        // used memory (total less available), bytes
  std::uint64_t os_total_ram = 0;  // total memory, bytes
  double os_load_avg = 0;          // one-minute load average
  std::uint64_t os_conns = 0;      // TCP sockets of the network namespace
};

class Sampler {
 public:
  // `proc` is the mount point of procfs; tests hand in a folder of their own. The process's
  // own figures come from `proc`/self.
  explicit Sampler(std::string proc = "/proc");
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;

  // Reads the figures and makes them the latest snapshot. A figure whose file cannot be read
  // keeps its previous value.
  void Sample();

  // The latest snapshot (all zero before the first Sample).
  Snapshot Latest() const;

 private:
  struct Baseline {
    std::uint64_t host_busy = 0;
    std::uint64_t host_total = 0;
    std::uint64_t process_ticks = 0;
    std::chrono::steady_clock::time_point at;
  };
  Baseline ReadBaseline() const;
  std::vector<std::uint64_t> ReadTcpInodes() const;
  std::uint64_t CountProcessSockets(const std::vector<std::uint64_t>& tcp_inodes) const;

  const std::string proc_;
  const long ticks_per_second_;
  const long page_size_;

  std::mutex sample_mutex_;  // serialises Sample; guards baseline_
  Baseline baseline_;

  mutable std::mutex latest_mutex_;  // guards latest_ only; held for a copy
  Snapshot latest_;
};

}  // namespace platform::metrics
