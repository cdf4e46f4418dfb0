// Stopping the real binary with signals while requests are in flight: the first SIGTERM or
// SIGINT drains (requests being read or handled are answered, idle connections closed, nothing
// new accepted, one log line, status 0), the drain limit cuts off what is left, a second
// signal ends the process at once, SIGHUP is logged and ignored. Requests are held in flight
// by a table lock the test takes in PostgreSQL, so that a cold page waits on its query.

#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

using platform::http::testing::Connection;
using std::chrono::seconds;

// An exclusive lock on a table, held by a session of the test until Release.
class TableLock {
 public:
  TableLock(const TestDatabase& db, const std::string& table) {
    const std::string info = "host=" + db.Host() + " port=" + db.Port() + " dbname=" + db.Name() +
                             " user=" + db.User() + " password=" + db.Password();
    conn_ = PQconnectdb(info.c_str());
    ok_ = PQstatus(conn_) == CONNECTION_OK && Run("BEGIN") &&
          Run("LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE");
  }
  ~TableLock() { PQfinish(conn_); }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

  bool ok() const { return ok_; }
  void Release() { Run("COMMIT"); }

 private:
  bool Run(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    const bool good = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return good;
  }
  PGconn* conn_ = nullptr;
  bool ok_ = false;
};

// True once no established connection to `port` has bytes the server has not read (the
// receive queues of /proc/net/tcp, for the server's side of each connection); waits up to
// 10 s.
bool EverythingRead(int port) {
  char local[16];
  std::snprintf(local, sizeof local, ":%04X ", port);
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    bool pending = false;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, own, peer, state, queues;
      fields >> slot >> own >> peer >> state >> queues;
      if (!(own + " ").ends_with(local) || state != "01") continue;
      pending = pending || queues.substr(queues.find(':') + 1) != "00000000";
    }
    if (!pending) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class WebSignals : public ::testing::Test {
 protected:
  void StartSite(std::map<std::string, std::string> settings = {}) {
    auto site = Site::Start({.settings = std::move(settings)});
    ASSERT_TRUE(site) << site.error().Text();
    site_ = std::move(*site);
    site_->InsertTag("news", "Новости");
  }

  // Sends a request for the tag page, whose first query waits on the lock; true once the
  // server's query is seen waiting.
  bool HoldRequest(Connection& conn) {
    if (!conn.Write("GET /tag/news HTTP/1.1\r\nHost: x\r\n\r\n")) return false;
    const auto deadline = std::chrono::steady_clock::now() + seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      auto waiting = site_->Db().Query(
          "SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = 'tag'::regclass AND "
          "database = (SELECT oid FROM pg_database WHERE datname = current_database())");
      if (waiting && !waiting->empty() && (*waiting)[0][0] != "0") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // An idle keep-alive connection after one answered request.
  Connection IdleConnection() {
    auto conn = Connection::Open(site_->Port(), seconds(20));
    EXPECT_TRUE(conn) << conn.error().Text();
    auto r = conn->Do({.target = "/robots.txt"});
    EXPECT_TRUE(r && r->status == 200);
    return std::move(*conn);
  }

  std::unique_ptr<Site> site_;
};

TEST_F(WebSignals, FirstSignalAnswersWhatIsInFlightAndExitsCleanly) {
  for (const int signal : {SIGTERM, SIGINT}) {
    const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
    SCOPED_TRACE(name);
    StartSite();
    if (HasFatalFailure()) return;
    TableLock lock(site_->Db(), "tag");
    ASSERT_TRUE(lock.ok());
    Connection idle = IdleConnection();
    // Being handled: a page waiting on its query.
    auto handled = Connection::Open(site_->Port(), seconds(20));
    ASSERT_TRUE(handled);
    ASSERT_TRUE(HoldRequest(*handled));
    // Being read: a form whose body the client sends after the interim answer.
    const std::string form = "url=during-stop&tag=Stop";
    auto read = Connection::Open(site_->Port(), seconds(20));
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->Write(
        "POST /admin/tag/add HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nAuthorization: " +
        std::string(kAuthorization) +
        "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(form.size()) + "\r\n\r\n"));
    auto interim = read->Read();
    ASSERT_TRUE(interim && interim->status == 100);

    site_->App().Signal(signal);
    EXPECT_TRUE(idle.ClosedByPeer());  // idle: closed at once
    auto late = Connection::Open(site_->Port(), seconds(5));
    if (late) {
      EXPECT_TRUE(late->ClosedByPeer()) << "a new connection was served";
    }

    // Both requests go on: the body arrives, and the lock that holds both is released.
    ASSERT_TRUE(read->Write(form));
    lock.Release();
    auto stored = read->Read();
    ASSERT_TRUE(stored) << stored.error().Text();
    EXPECT_EQ(stored->status, 302);
    EXPECT_EQ(stored->Header("Connection"), "close");
    auto page = handled->Read();
    ASSERT_TRUE(page) << page.error().Text();
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->Header("Connection"), "close");

    const std::optional<int> status = site_->App().WaitExit(seconds(20));
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(Contains(site_->ServerLog(),
                         "stopped on " + name + ": every request in flight was answered\n"))
        << site_->ServerLog();
    EXPECT_EQ(site_->Scalar("SELECT count(*) FROM tag WHERE url = 'during-stop'"), "1");
    site_.reset();
  }
}

// Readiness fails from the first moment of the stop, so that a balancer sends nothing new:
// a check still being read when the signal came is answered "stopping", while the page in
// flight is answered as usual.
TEST_F(WebSignals, ReadinessFailsFromTheFirstMomentOfTheStop) {
  StartSite();
  if (HasFatalFailure()) return;
  EXPECT_EQ(site_->Get("/readyz").status, 200);
  TableLock lock(site_->Db(), "tag");
  ASSERT_TRUE(lock.ok());
  Connection idle = IdleConnection();
  auto handled = Connection::Open(site_->Port(), seconds(20));
  ASSERT_TRUE(handled);
  ASSERT_TRUE(HoldRequest(*handled));
  auto check = Connection::Open(site_->Port(), seconds(20));
  ASSERT_TRUE(check);
  ASSERT_TRUE(check->Write("GET /readyz HTTP/1.1\r\nHost: x\r\n"));  // not whole yet
  // Read by the server, so the connection is reading a request, not waiting for one (which
  // the stop would close at once).
  ASSERT_TRUE(EverythingRead(site_->Port())) << "the server never read the first bytes";

  site_->App().Signal(SIGTERM);
  ASSERT_TRUE(idle.ClosedByPeer());  // the stop has begun
  ASSERT_TRUE(check->Write("\r\n"));
  auto ready = check->Read();
  ASSERT_TRUE(ready) << ready.error().Text();
  EXPECT_EQ(ready->status, 503);
  EXPECT_EQ(ready->body, "stopping");
  EXPECT_EQ(ready->Header("Connection"), "close");

  lock.Release();
  auto page = handled->Read();
  ASSERT_TRUE(page) << page.error().Text();
  EXPECT_EQ(page->status, 200);
  const std::optional<int> status = site_->App().WaitExit(seconds(20));
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST_F(WebSignals, DrainLimitCutsOffWhatIsLeft) {
  StartSite({{"HTTP_DRAIN_SECONDS", "1"}});
  if (HasFatalFailure()) return;
  TableLock lock(site_->Db(), "tag");
  ASSERT_TRUE(lock.ok());
  auto handled = Connection::Open(site_->Port(), seconds(30));
  ASSERT_TRUE(handled);
  ASSERT_TRUE(HoldRequest(*handled));
  site_->App().Signal(SIGTERM);
  const std::optional<int> status = site_->App().WaitExit(seconds(20));
  ASSERT_TRUE(status) << "still running with the lock held";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_TRUE(Contains(site_->ServerLog(),
                       "stopped on SIGTERM: 1 connection(s) cut off at the 1 s drain limit\n"))
      << site_->ServerLog();
  EXPECT_TRUE(handled->ClosedByPeer());
  lock.Release();
}

TEST_F(WebSignals, SecondSignalEndsAtOnce) {
  StartSite();
  if (HasFatalFailure()) return;
  TableLock lock(site_->Db(), "tag");
  ASSERT_TRUE(lock.ok());
  Connection idle = IdleConnection();
  auto handled = Connection::Open(site_->Port(), seconds(30));
  ASSERT_TRUE(handled);
  ASSERT_TRUE(HoldRequest(*handled));
  site_->App().Signal(SIGTERM);
  ASSERT_TRUE(idle.ClosedByPeer());  // the first one has been taken: the drain is under way
  site_->App().Signal(SIGTERM);
  const std::optional<int> status = site_->App().WaitExit(seconds(20));
  ASSERT_TRUE(status) << "still running";
  // Ended by the signal itself, not by the drain (which would wait for the lock and exit 0).
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
  lock.Release();
}

TEST_F(WebSignals, HangUpIsLoggedAndIgnored) {
  StartSite();
  if (HasFatalFailure()) return;
  site_->App().Signal(SIGHUP);
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  while (!Contains(site_->ServerLog(), "SIGHUP received and ignored") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(Contains(site_->ServerLog(),
                       "SIGHUP received and ignored: the settings are read once at start"))
      << site_->ServerLog();
  EXPECT_EQ(site_->Get("/").status, 200);
  EXPECT_FALSE(site_->App().WaitExit(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace blog::tests::webapp
