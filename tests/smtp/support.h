#pragma once
// Test helpers for the mail tests: server processes, temporary folders, files, a listener
// that only counts connections, and a configuration with just the SMTP settings.

#include <sys/types.h>

#include <string>
#include <vector>

#include <memory>

#include "tests/support/fake_env.h"

namespace smtp_test {

// A folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A server script of this folder run with /usr/bin/python3, which must print "PORT <n>" once
// it listens. The constructor throws std::runtime_error when the script does not get that
// far (its own error output shows why); the destructor kills it and waits for it.
class ServerProcess {
 public:
  ServerProcess(const std::string& script, const std::vector<std::string>& args);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  int Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// A listening socket on 127.0.0.1 that never accepts: it can tell whether anyone connected.
class Listener {
 public:
  Listener();
  ~Listener();
  int Port() const { return port_; }
  // True when a connection waits in the queue (looked for during a short grace period).
  bool SomeoneConnected() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The whole file; throws std::runtime_error when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Runs make_certs.sh into `dir`; throws std::runtime_error on failure.
void MakeCertificates(const std::string& dir);

// Settings with only the four SMTP values set; everything else empty or 0.
std::shared_ptr<blog::testing::FakeEnv> SmtpEnv(std::string host, std::string port,
                                                std::string user, std::string password);

}  // namespace smtp_test
