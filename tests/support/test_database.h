#pragma once
// A fresh database for a test, copied from the template database that scripts/test prepares
// (db/migrations applied, no rows), and dropped again when the object goes away. The one
// test database of every test layer: the server binary's tests hand its settings to the
// process they start, the client's tests open pools on ConnInfo (tests/db/database_fixture.h).
//
// The server is found through BLOG_TEST_PG_HOST, BLOG_TEST_PG_PORT, BLOG_TEST_PG_USER,
// BLOG_TEST_PG_PASSWORD and BLOG_TEST_PG_TEMPLATE; Create fails with a clear message when
// they are missing. Blocking; for test code only.

#include <memory>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "tests/support/statement_log.h"

struct pg_conn;

namespace blog::tests {

// Where a PostgreSQL server for tests is and the template its test databases are copied from.
struct TestServer {
  std::string host, port, user, password, template_db;
};

class TestDatabase {
 public:
  // Creates "<prefix>_<pid>_<n>" from the template database of the server scripts/test starts.
  static platform::error::Result<TestDatabase> Create(const std::string& prefix = "t");
  // The same on another server (a cluster a test started itself: private_cluster.h).
  static platform::error::Result<TestDatabase> CreateOn(const TestServer& server,
                                                        const std::string& prefix = "t");
  TestDatabase(TestDatabase&& other) noexcept;
  TestDatabase& operator=(TestDatabase&&) = delete;
  ~TestDatabase();

  const std::string& Name() const { return name_; }
  const std::string& Host() const { return host_; }
  const std::string& Port() const { return port_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  // "user=... password=... dbname=<Name()> host=... port=... sslmode=disable", to which a
  // caller may add further keywords (" application_name=x").
  std::string ConnInfo() const;

  // Runs SQL text (several statements allowed) in this database.
  platform::error::Status Exec(const std::string& sql) const;
  // Runs a query and returns every row as texts ("" for NULL).
  platform::error::Result<std::vector<std::vector<std::string>>> Query(
      const std::string& sql) const;
  // Drops the database now, ending its sessions (for "the database went away" cases).
  platform::error::Status Drop();

  // The statements the server logged for this database from byte `from` of its log on, in
  // order (tests/support/statement_log.h; needs BLOG_TEST_PG_LOG).
  std::vector<LoggedStatement> Statements(std::size_t from = 0) const;
  // The end of the server's log now, for Statements(from).
  static std::size_t LogEnd();

  // One lasting connection to this database, for tests that hold a lock or keep a
  // transaction open while the server under test works. Blocking; closed when it goes away.
  class Session {
   public:
    ~Session();
    Session(Session&&) noexcept;
    Session& operator=(Session&&) = delete;
    // Runs SQL text (several statements allowed) and returns every row as texts.
    platform::error::Result<std::vector<std::vector<std::string>>> Query(const std::string& sql);
    platform::error::Status Exec(const std::string& sql);

   private:
    friend class TestDatabase;
    explicit Session(pg_conn* conn) : conn_(conn) {}
    pg_conn* conn_;
  };
  platform::error::Result<Session> OpenSession() const;

 private:
  TestDatabase() = default;
  std::string host_, port_, user_, password_, name_;
  bool dropped_ = false;
};

}  // namespace blog::tests
