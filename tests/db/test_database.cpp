/*
 * Creates one PostgreSQL database per test process, copied from a template, and hands out pools on
 * it. The first successful Get() reads the environment, creates the copy and stores the object in
 * Instance(); later calls return that same pointer. Set-up statements go through the object's own
 * pool, while creating and dropping the database go through the server's "postgres" database. The
 * pointer is valid until the global test environment resets Instance(), which drops the database.
 */
#include "tests/db/test_database.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>

namespace blog::testing {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;

namespace {

// An unset and an empty variable both count as missing. The name is collected instead of failing
// at once, so Get() can list every missing variable in one message.
std::string Env(const char* name, std::vector<std::string>& missing) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == 0) {
    missing.emplace_back(name);
    return "";
  }
  return v;
}

std::unique_ptr<TestDatabase>& Instance() {
  static std::unique_ptr<TestDatabase> db;
  return db;
}

// Drops the process's database after the last test, while libpq and OpenSSL still work
// (they are torn down by exit handlers that may run before static destructors).
class DropAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { Instance().reset(); }
};
// Registered during static initialization, before the tests run. GoogleTest owns the environment
// and deletes it, so there is no matching delete here.
[[maybe_unused]] ::testing::Environment* const kDropAtEnd =
    ::testing::AddGlobalTestEnvironment(new DropAtEnd);

}  // namespace

Result<TestDatabase*> TestDatabase::Get() {
  // Missing variables or a failed CREATE DATABASE are remembered, so later tests get the same
  // error without trying again.
  static std::optional<platform::error::Error> failure;
  if (Instance()) return Instance().get();
  if (failure) return Fail(*failure);
  std::vector<std::string> missing;
  std::unique_ptr<TestDatabase> db(new TestDatabase());
  db->host_ = Env("BLOG_TEST_PG_HOST", missing);
  db->port_ = Env("BLOG_TEST_PG_PORT", missing);
  db->user_ = Env("BLOG_TEST_PG_USER", missing);
  db->password_ = Env("BLOG_TEST_PG_PASSWORD", missing);
  db->template_ = Env("BLOG_TEST_PG_TEMPLATE", missing);
  db->log_ = Env("BLOG_TEST_PG_LOG", missing);
  if (!missing.empty()) {
    std::string names;
    for (const auto& m : missing) names += (names.empty() ? "" : ", ") + m;
    failure = platform::error::Error("no PostgreSQL server for this test: set " + names +
                                     " (scripts/test starts a server and sets them)");
    return Fail(*failure);
  }
  std::random_device rd;
  // For example blog_t_4321_77: the process id keeps parallel test processes apart, and the random
  // part helps when an id is reused. Lower-case letters, digits and underscores need no quoting in
  // SQL.
  db->name_ = "blog_t_" + std::to_string(::getpid()) + "_" + std::to_string(rd() % 100000);
  auto admin = platform::pg::DB::Open("postgres", db->ServerConnInfo("postgres"));
  if (!admin) return Fail(admin.error());
  // An unreachable server shows up here, not at Open, which succeeds without connecting.
  if (auto s = (*admin)->Exec(Context::Background(),
                              "CREATE DATABASE " + db->name_ + " TEMPLATE " + db->template_);
      !s) {
    failure = platform::error::Wrap("creating the test database: %w", s.error());
    return Fail(*failure);
  }
  db->admin_ = db->Open();
  Instance() = std::move(db);
  return Instance().get();
}

TestDatabase::~TestDatabase() {
  // Releases this object's pool first; the drop then runs from another database, since PostgreSQL
  // does not drop the one a session is connected to. FORCE ends sessions that are still open.
  admin_.reset();
  auto server = platform::pg::DB::Open("postgres", ServerConnInfo("postgres"));
  if (server) {
    (void)(*server)->Exec(Context::Background(),
                          "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  }
}

std::string TestDatabase::ServerConnInfo(const std::string& dbname) const {
  return "user=" + user_ + " password=" + password_ + " dbname=" + dbname + " host=" + host_ +
         " port=" + port_ + " sslmode=disable";
}

std::string TestDatabase::ConnInfo() const {
  return ServerConnInfo(name_);
}

std::shared_ptr<platform::pg::DB> TestDatabase::Open() const {
  auto db = platform::pg::DB::Open("postgres", ConnInfo());
  if (!db) {
    ADD_FAILURE() << db.error().Text();
    return nullptr;
  }
  return *db;
}

void TestDatabase::MustExec(const std::string& sql, std::span<const platform::pg::Arg> args) const {
  // A failure is recorded but does not stop the test, which carries on with its next line.
  auto s = admin_->Exec(Context::Background(), sql, args);
  if (!s) ADD_FAILURE() << sql << ": " << s.error().Text();
}

void TestDatabase::Reset() const {
  // One statement for all three tables: PostgreSQL refuses to truncate a table that a foreign key
  // refers to unless the referring table is in the same command.
  MustExec("TRUNCATE article_tag, article, tag RESTART IDENTITY");
}

std::size_t TestDatabase::LogMark() const {
  return blog::tests::StatementLogEnd(log_);
}

std::vector<LoggedStatement> TestDatabase::StatementsSince(std::size_t mark) const {
  // The log is shared by the whole server, so the database name is passed along to pick out this
  // process's statements.
  return blog::tests::ReadStatementLog(log_, name_, mark);
}

}  // namespace blog::testing
