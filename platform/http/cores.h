#pragma once
// How many cores this process may run on: the CPUs of its affinity mask (taskset, cpusets),
// fewer when a cgroup CPU quota (a container's CPU limit) grants less time than that. The
// server starts one I/O thread per such core: more threads than cores only queue for them.

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform::http {

// The cores of the calling thread's affinity mask, lowered to the cgroup CPU quota (quota
// divided by period, rounded up) when there is one; at least 1. Reads /proc and /sys each
// call; any thread.
int UsableCores();

// The cgroup CPU quota, in cores rounded up, that applies to a process whose /proc/self/cgroup
// text is `proc_cgroup` and whose /proc/self/mountinfo text is `mountinfo`, reading the
// cgroup files below `root` (the file system root; tests pass a folder of their own). The
// smallest quota of the process's cgroup and its ancestors counts. cgroup v2 ("cpu.max") and
// v1 ("cpu.cfs_quota_us" over "cpu.cfs_period_us") alike. nullopt: no quota, or nothing
// readable.
std::optional<int> CgroupCoreLimit(std::string_view proc_cgroup, std::string_view mountinfo,
                                   const std::filesystem::path& root = "/");

}  // namespace platform::http
