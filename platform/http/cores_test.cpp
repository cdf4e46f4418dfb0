/*
 * Checks the core count in two ways: quota arithmetic against made-up cgroup files, and the
 * affinity mask against the real kernel. Each table case writes its files below a temporary root,
 * passes the matching cgroup and mountinfo texts to CgroupCoreLimit, and compares the optional
 * result. The quota cases therefore do not depend on the machine's own limits. The affinity test
 * reads the live system, so it pins a thread where it needs an exact number and otherwise checks
 * bounds.
 */
#include "platform/http/cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace platform::http {
namespace {

namespace fs = std::filesystem;

// A file system root of its own with the given files (paths relative to it).
class FakeRoot {
 public:
  // The process id and the counter keep folder names apart between test processes and between
  // cases of one run. Each stream is a temporary, closed at the end of its statement, so the text
  // is on file before the code under test reads it.
  explicit FakeRoot(const std::map<std::string, std::string>& files) {
    dir_ = fs::temp_directory_path() /
           ("cores-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
    for (const auto& [path, text] : files) {
      fs::create_directories((dir_ / path).parent_path());
      std::ofstream(dir_ / path) << text;
    }
  }
  ~FakeRoot() { fs::remove_all(dir_); }
  const fs::path& Path() const { return dir_; }

 private:
  fs::path dir_;
  inline static int count_ = 0;
};

constexpr std::string_view kV2Mount =
    "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
    "rw,nsdelegate\n";
// The memory line comes first on purpose: the search must pass over it and match "cpu" as a whole
// item of "rw,cpu,cpuacct".
constexpr std::string_view kV1Mounts =
    "31 25 0:27 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "32 25 0:28 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup "
    "rw,cpu,cpuacct\n";

TEST(CgroupCoreLimit, QuotasOfBothHierarchiesRoundedUp) {
  struct Case {
    std::string name;
    std::string proc_cgroup;
    std::string mountinfo;
    std::map<std::string, std::string> files;
    std::optional<int> want;
  };
  // Quotas round up: 150000 over 100000 gives 2, and 250000 over 100000 gives 3. With a parent, 8
  // and 3 cores give 3.
  const Case cases[] = {
      {"v2 quota of one and a half cores",
       "0::/app.slice/blog.service\n",
       std::string(kV2Mount),
       {{"sys/fs/cgroup/app.slice/blog.service/cpu.max", "150000 100000\n"}},
       2},
      {"v2 without a quota",
       "0::/app.slice/blog.service\n",
       std::string(kV2Mount),
       {{"sys/fs/cgroup/app.slice/blog.service/cpu.max", "max 100000\n"}},
       std::nullopt},
      {"v2: a parent's smaller quota counts",
       "0::/app.slice/blog.service\n",
       std::string(kV2Mount),
       {{"sys/fs/cgroup/app.slice/blog.service/cpu.max", "800000 100000\n"},
        {"sys/fs/cgroup/app.slice/cpu.max", "300000 100000\n"}},
       3},
      {"v2 in a cgroup namespace (the path is the mounted root)",
       "0::/\n",
       "40 30 0:26 /kubepods/pod1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       {{"sys/fs/cgroup/cpu.max", "50000 100000\n"}},
       1},
      {"v1 quota",
       "12:memory:/x\n4:cpu,cpuacct:/docker/abc\n",
       std::string(kV1Mounts),
       {{"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "250000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1 without a quota",
       "4:cpu,cpuacct:/docker/abc\n",
       std::string(kV1Mounts),
       {{"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"hybrid: the v1 cpu quota beside a v2 hierarchy without one",
       "4:cpu,cpuacct:/a\n0::/a\n",
       std::string(kV1Mounts) + std::string(kV2Mount),
       {{"sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_quota_us", "400000"},
        {"sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_period_us", "100000"}},
       4},
      {"files missing", "0::/gone\n", std::string(kV2Mount), {}, std::nullopt},
      {"garbage in the files",
       "0::/a\n",
       std::string(kV2Mount),
       {{"sys/fs/cgroup/a/cpu.max", "lots 100000\n"}},
       std::nullopt},
      {"no cgroup lines at all", "", "", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRoot root(c.files);
    EXPECT_EQ(CgroupCoreLimit(c.proc_cgroup, c.mountinfo, root.Path()), c.want);
  }
}

TEST(UsableCores, FollowsTheAffinityOfTheCallingThread) {
  // On a thread of its own, held to one CPU of the process's mask: one core.
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  int first = 0;
  while (!CPU_ISSET(first, &mask)) ++first;
  int cores = 0;
  // sched_setaffinity with pid 0 changes the calling thread alone, so the test's main thread keeps
  // its mask. If pinning fails, cores stays 0 and the check below fails.
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) cores = UsableCores();
  }).join();
  EXPECT_EQ(cores, 1);
  EXPECT_GE(UsableCores(), 1);
  // A cgroup quota may lower the result, so the mask's count is an upper bound, not the expected
  // value.
  EXPECT_LE(UsableCores(), CPU_COUNT(&mask));
}

}  // namespace
}  // namespace platform::http
