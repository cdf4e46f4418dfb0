// Cores from the affinity mask and the cgroup CPU quota.
#include "platform/http/cores.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace platform::http {

namespace {

std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t at = text.find(sep);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

// mountinfo writes blanks, tabs, newlines and backslashes in paths as octal escapes ("\040").
std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      int value = 0;
      const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 4, value, 8);
      if (ec == std::errc() && end == text.data() + i + 4) {
        out += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

struct Mount {
  std::string root;   // the cgroup path mounted there
  std::string point;  // where it is mounted
};

// The mount of the unified hierarchy (v2) or of the v1 hierarchy holding the cpu controller.
std::optional<Mount> FindMount(std::string_view mountinfo, bool v2) {
  for (std::string_view line : Split(mountinfo, '\n')) {
    // "ID PARENT MAJ:MIN ROOT POINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPEROPTIONS"
    const std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    const auto before = Split(line.substr(0, dash), ' ');
    const auto after = Split(line.substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3) continue;
    const bool fits =
        v2 ? after[0] == "cgroup2"
           : after[0] == "cgroup" && std::ranges::count(Split(after[2], ','), "cpu") > 0;
    if (fits) return Mount{Unescape(before[3]), Unescape(before[4])};
  }
  return std::nullopt;
}

// The process's path in the unified hierarchy (v2) or in the one with the cpu controller.
std::optional<std::string> CgroupPath(std::string_view proc_cgroup, bool v2) {
  for (std::string_view line : Split(proc_cgroup, '\n')) {
    // "HIERARCHY-ID:CONTROLLERS:PATH"; the path itself may hold colons.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const bool fits = v2 ? id == "0" && controllers.empty()
                         : std::ranges::count(Split(controllers, ','), "cpu") > 0;
    if (fits) return std::string(line.substr(second + 1));
  }
  return std::nullopt;
}

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

std::optional<long long> Number(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Quota over period, rounded up; nullopt for no quota.
std::optional<int> Cores(std::optional<long long> quota, std::optional<long long> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  const long long cores = (*quota + *period - 1) / *period;
  return static_cast<int>(std::clamp<long long>(cores, 1, 1 << 20));
}

std::optional<int> LimitIn(const std::filesystem::path& dir, bool v2) {
  if (v2) {
    const auto text = ReadFile(dir / "cpu.max");  // "max 100000" or "150000 100000"
    if (!text) return std::nullopt;
    const auto parts = Split(*text, ' ');
    if (parts.size() != 2 || parts[0] == "max") return std::nullopt;
    return Cores(Number(parts[0]), Number(parts[1]));
  }
  const auto quota = ReadFile(dir / "cpu.cfs_quota_us");  // -1: none
  const auto period = ReadFile(dir / "cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  return Cores(Number(*quota), Number(*period));
}

// The smallest quota from the process's cgroup up to the top of its hierarchy.
std::optional<int> HierarchyLimit(std::string_view proc_cgroup, std::string_view mountinfo,
                                  const std::filesystem::path& root, bool v2) {
  const auto mount = FindMount(mountinfo, v2);
  const auto path = CgroupPath(proc_cgroup, v2);
  if (!mount || !path) return std::nullopt;
  // Inside a cgroup namespace the path is relative to the mounted root already.
  std::string_view relative = *path;
  if (mount->root != "/" && relative.starts_with(mount->root)) {
    relative.remove_prefix(mount->root.size());
  }
  const std::filesystem::path top = root / std::filesystem::path(mount->point).relative_path();
  std::filesystem::path dir = top / std::filesystem::path(relative).relative_path();
  std::optional<int> least;
  for (int depth = 0; depth < 64; ++depth) {
    if (auto cores = LimitIn(dir, v2); cores && (!least || *cores < *least)) least = cores;
    if (dir == top || !dir.has_parent_path() || dir.parent_path() == dir) break;
    dir = dir.parent_path();
  }
  return least;
}

int AffinityCores() {
  // The mask may be larger than cpu_set_t on machines with very many CPUs.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 1;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int got = sched_getaffinity(0, size, set);
    const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (got == 0) return std::max(count, 1);
    if (errno != EINVAL) return 1;
  }
  return 1;
}

}  // namespace

std::optional<int> CgroupCoreLimit(std::string_view proc_cgroup, std::string_view mountinfo,
                                   const std::filesystem::path& root) {
  const auto v2 = HierarchyLimit(proc_cgroup, mountinfo, root, true);
  const auto v1 = HierarchyLimit(proc_cgroup, mountinfo, root, false);
  if (v2 && v1) return std::min(*v2, *v1);
  return v2 ? v2 : v1;
}

int UsableCores() {
  int cores = AffinityCores();
  const auto cgroup = ReadFile("/proc/self/cgroup");
  const auto mountinfo = ReadFile("/proc/self/mountinfo");
  if (cgroup && mountinfo) {
    if (auto limit = CgroupCoreLimit(*cgroup, *mountinfo); limit) cores = std::min(cores, *limit);
  }
  return std::max(cores, 1);
}

}  // namespace platform::http
