#pragma once
// A PostgreSQL cluster of a test's own, for the faults that only a whole server shows: a
// server frozen with SIGSTOP, one backend stopped, a server setting that no shared test may
// change. Made with scripts/pg in a new folder under /tmp, on a free loopback port, with a
// template database migrated by scripts/migrate; when it goes away every process it stopped
// is let go on, and the cluster is stopped and removed.
//
// Signals go only to processes of this cluster: its postmaster, found by the pid file of its
// own folder, and that postmaster's children. Blocking; for test code only.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "tests/support/test_database.h"

namespace blog::tests {

class PrivateCluster {
 public:
  // Creates and starts the cluster with `settings`, each "name=value" (a server setting, as
  // `-c`), and migrates its template database. Errors: the scripts' output.
  static platform::error::Result<std::unique_ptr<PrivateCluster>> Start(
      const std::vector<std::string>& settings = {});
  ~PrivateCluster();
  PrivateCluster(const PrivateCluster&) = delete;
  PrivateCluster& operator=(const PrivateCluster&) = delete;

  const TestServer& Server() const { return server_; }
  // A new database copied from the migrated template.
  platform::error::Result<TestDatabase> NewDatabase(const std::string& prefix = "pc") const {
    return TestDatabase::CreateOn(server_, prefix);
  }

  // Stops the whole server (SIGSTOP to the postmaster, then to each of its processes): the
  // system still takes connections into its listen queue, and nobody answers. Thaw lets every
  // process it stopped go on.
  void Freeze();
  void Thaw();
  // Stops or lets go on one process of the cluster, such as the backend of one session
  // (its pid from pg_stat_activity). Errors: a pid that is not one of the cluster's.
  platform::error::Status Pause(pid_t pid);
  platform::error::Status Resume(pid_t pid);

 private:
  PrivateCluster() = default;
  // The postmaster's processes right now.
  std::vector<pid_t> Children() const;
  platform::error::Status Script(const std::string& command) const;

  std::filesystem::path folder_;
  TestServer server_;
  pid_t postmaster_ = -1;
  std::set<pid_t> stopped_;
  bool started_ = false;
};

}  // namespace blog::tests
