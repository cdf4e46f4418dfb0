#pragma once
// Parsers for the Linux /proc files the sampler reads. Pure functions over the files' text;
// any thread. Each returns null (or an empty list) for text it cannot read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::metrics {

// Host CPU time from the first line of /proc/stat ("cpu  user nice system idle iowait irq
// softirq steal ..."), in clock ticks. Idle counts idle and iowait; guest time is already
// part of user time.
struct CpuTimes {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;
};
std::optional<CpuTimes> ParseProcStat(std::string_view text);

// MemTotal and MemAvailable of /proc/meminfo, in bytes.
struct MemInfo {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};
std::optional<MemInfo> ParseMeminfo(std::string_view text);

// The one-minute load average, the first figure of /proc/loadavg.
std::optional<double> ParseLoadavg(std::string_view text);

// The resident set in pages, the second figure of /proc/<pid>/statm.
std::optional<std::uint64_t> ParseStatmResident(std::string_view text);

// User plus system CPU time of a process in clock ticks, from /proc/<pid>/stat (fields 14
// and 15, counted after the command name in parentheses, which may itself hold blanks and
// parentheses).
std::optional<std::uint64_t> ParseProcessCpuTicks(std::string_view text);

// The start of a process in clock ticks after boot, from /proc/<pid>/stat (field 22).
std::optional<std::uint64_t> ParseProcessStartTicks(std::string_view text);

// Field `field` (numbered as in proc(5), 3 or above: 20 threads, 23 vsize, 24 rss) of
// /proc/<pid>/stat as a number.
std::optional<std::uint64_t> ParseProcessStatField(std::string_view text, int field);

// The boot time in seconds since the epoch, the "btime" line of /proc/stat.
std::optional<std::uint64_t> ParseBootTime(std::string_view text);

// The seconds since boot, the first figure of /proc/uptime.
std::optional<double> ParseUptime(std::string_view text);

// The socket inode of every entry of /proc/net/tcp or /proc/net/tcp6 (heading skipped).
std::vector<std::uint64_t> ParseTcpInodes(std::string_view text);

// The inode of a file-descriptor link text "socket:[12345]", null for any other link.
std::optional<std::uint64_t> SocketInode(std::string_view link);

// The whole content of a file (also of /proc files, whose size reads as 0), or null.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace platform::metrics
