#pragma once
// Test support for tests that need the PostgreSQL server that scripts/test starts.
//
// The server is found through BLOG_TEST_PG_HOST/PORT/USER/PASSWORD; BLOG_TEST_PG_TEMPLATE
// names a database with db/migrations applied and BLOG_TEST_PG_LOG the server's statement
// log. Each test process works in its own copy of the template, dropped at exit.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "platform/pg/db.h"
#include "tests/support/statement_log.h"

namespace blog::testing {

// One statement as the server logged it, with its parameter values (NULL as nullopt).
using LoggedStatement = blog::tests::LoggedStatement;

class TestDatabase {
 public:
  // The process's database, created from the template on first use. Fails with a message
  // naming the missing variables when the environment does not point at a server.
  static platform::error::Result<TestDatabase*> Get();
  ~TestDatabase();

  const std::string& Name() const { return name_; }
  // "user=... password=... dbname=<Name()> host=... port=... sslmode=disable"
  std::string ConnInfo() const;
  // A new pool on this database.
  std::shared_ptr<platform::pg::DB> Open() const;
  // A pool for test set-up; runs each statement in the background context and fails the
  // current test on an error.
  void MustExec(const std::string& sql, std::span<const platform::pg::Arg> args = {}) const;
  void MustExec(const std::string& sql, std::initializer_list<platform::pg::Arg> args) const {
    MustExec(sql, std::span<const platform::pg::Arg>(args.begin(), args.size()));
  }
  // Empties the three tables and restarts their ids.
  void Reset() const;

  // The current end of the server log: statements logged after it are "since" this mark.
  std::size_t LogMark() const;
  // The statements logged for this database after `mark`, in order.
  std::vector<LoggedStatement> StatementsSince(std::size_t mark) const;

  // The server, for tests that need a second database or a superuser session.
  std::string ServerConnInfo(const std::string& dbname) const;

 private:
  TestDatabase() = default;
  std::string host_, port_, user_, password_, template_, log_, name_;
  std::shared_ptr<platform::pg::DB> admin_;
};

}  // namespace blog::testing
