/*
 * Runs a throwaway PostgreSQL server through the repository's scripts and steers its processes
 * with signals. Start fills one object step by step, so an early return destroys it and the
 * destructor undoes whatever was done by then. Script is the one way to the shell, and its output
 * comes back as the error text. Freeze and Pause record in stopped_ each pid they stopped, and
 * Thaw and Resume take pids out as they let them go on.
 */
#include "tests/support/private_cluster.h"

#include <signal.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/app_process.h"

namespace blog::tests {

namespace fs = std::filesystem;
using platform::error::Fail;
using platform::error::Status;

namespace {

// A file that cannot be opened reads as "", which ParentOf takes for a process that is gone.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The parent of `pid`, from /proc (the fourth field of its stat line, after the name in
// parentheses); -1 when it is gone.
pid_t ParentOf(pid_t pid) {
  // The last ')' counts, since the name may itself hold blanks or parentheses: "412 (a) b) S 398"
  // leaves " S 398", so the parent is 398.
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

}  // namespace

platform::error::Result<std::unique_ptr<PrivateCluster>> PrivateCluster::Start(
    const std::vector<std::string>& settings) {
  std::unique_ptr<PrivateCluster> cluster(new PrivateCluster());
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/quorvale-cluster.XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return Fail("mkdtemp failed");
  cluster->folder_ = tmpl;
  const std::string port = std::to_string(FreePort());
  std::string options;
  for (const std::string& s : settings) options += " -c '" + s + "'";
  if (auto s = cluster->Script("./scripts/pg start " + (cluster->folder_ / "pg").string() + " " +
                               port + options);
      !s) {
    return Fail(s.error());
  }
  // Set only once the start script has succeeded, so the destructor stops just a server that came
  // up.
  cluster->started_ = true;
  std::string password = ReadFile(cluster->folder_ / "pg.password");
  while (!password.empty() && password.back() == '\n') password.pop_back();
  cluster->server_ = {"127.0.0.1", port, "blog", password, "blog_template"};
  std::istringstream pid_file(ReadFile(cluster->folder_ / "pg" / "postmaster.pid"));
  // The first line of the file is the pid. Empty text leaves -1 and a non-number gives 0, and both
  // are refused below, because kill takes such values for groups of processes.
  pid_file >> cluster->postmaster_;
  if (cluster->postmaster_ <= 0) return Fail("no postmaster.pid in " + cluster->folder_.string());
  const std::string libpq =
      "PGHOST=127.0.0.1 PGPORT=" + port + " PGUSER=blog PGPASSWORD='" + password + "' ";
  if (auto s = cluster->Script(libpq + "psql -q -d postgres -c 'CREATE DATABASE blog_template'");
      !s) {
    return Fail(s.error());
  }
  if (auto s = cluster->Script(libpq + "PGDATABASE=blog_template ./scripts/migrate"); !s) {
    return Fail(s.error());
  }
  return cluster;
}

PrivateCluster::~PrivateCluster() {
  // Stopped processes could not act on the shutdown request, so they go on first. The folder goes
  // last, as the stop script still logs into it.
  Thaw();
  if (started_) (void)Script("./scripts/pg stop " + (folder_ / "pg").string());
  std::error_code ec;
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

Status PrivateCluster::Script(const std::string& command) const {
  const fs::path log = folder_ / "script.log";
  const std::string line =
      "cd '" BLOG_SOURCE_DIR "' && " + command + " >'" + log.string() + "' 2>&1";
  const int status = std::system(line.c_str());
  if (status != 0) return Fail(command + " failed: " + ReadFile(log));
  return {};
}

std::vector<pid_t> PrivateCluster::Children() const {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    // A process that ended since the listing has parent -1 and so never matches.
    if (ParentOf(pid) == postmaster_) children.push_back(pid);
  }
  return children;
}

void PrivateCluster::Freeze() {
  // The postmaster first, so that it starts no process that the loop below would miss.
  if (::kill(postmaster_, SIGSTOP) == 0) stopped_.insert(postmaster_);
  for (const pid_t pid : Children()) {
    if (::kill(pid, SIGSTOP) == 0) stopped_.insert(pid);
  }
}

void PrivateCluster::Thaw() {
  for (const pid_t pid : stopped_) ::kill(pid, SIGCONT);
  stopped_.clear();
}

Status PrivateCluster::Pause(pid_t pid) {
  // The postmaster itself is refused too, since its parent is another process.
  if (pid <= 0 || ParentOf(pid) != postmaster_) {
    return Fail("pid " + std::to_string(pid) + " is not a process of this cluster");
  }
  if (::kill(pid, SIGSTOP) != 0) return Fail("SIGSTOP " + std::to_string(pid) + " failed");
  stopped_.insert(pid);
  return {};
}

Status PrivateCluster::Resume(pid_t pid) {
  // The erase is also the lookup: a pid stopped by Freeze is accepted, and a second Resume of the
  // same pid fails.
  if (stopped_.erase(pid) == 0) return Fail("pid " + std::to_string(pid) + " was not stopped");
  ::kill(pid, SIGCONT);
  return {};
}

}  // namespace blog::tests
