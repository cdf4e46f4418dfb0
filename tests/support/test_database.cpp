/*
 * Creates, queries and drops test databases over libpq. Work on a whole database goes through a
 * connection to "postgres", because the server refuses to drop the database a session is connected
 * to. TestDatabase's Query and Exec open a connection for each call, so no transaction or setting
 * lasts from one to the next; a Session keeps its connection for that. The dropped_ flag says
 * whether the destructor still has a database to remove.
 */
#include "tests/support/test_database.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <utility>

namespace blog::tests {

using platform::error::Fail;

namespace {

std::string EnvOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

struct ConnDeleter {
  // PQfinish also frees a connection that failed to open, so the early return in Connect needs no
  // cleanup of its own.
  void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnDeleter>;

platform::error::Result<Conn> Connect(const TestDatabase& db, const std::string& dbname) {
  // Bounded, so that a test whose server it froze fails instead of hanging for good.
  const char* keys[] = {"host", "port", "user", "password", "dbname", "connect_timeout", nullptr};
  // Paired with `keys` by position, both ending at nullptr. The pointers borrow the strings of
  // `db` and `dbname`, which outlive the call.
  const char* values[] = {db.Host().c_str(),
                          db.Port().c_str(),
                          db.User().c_str(),
                          db.Password().c_str(),
                          dbname.c_str(),
                          "20",
                          nullptr};
  Conn conn(PQconnectdbParams(keys, values, 0));
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    return Fail(std::string("connect to test database: ") + PQerrorMessage(conn.get()));
  }
  return conn;
}

// PQexec runs several statements in one implicit transaction unless the text has its own BEGIN or
// COMMIT, and returns the last one's result. A null result counts as a fatal error in
// PQresultStatus, so it fails here too.
platform::error::Result<std::vector<std::vector<std::string>>> Run(PGconn* conn,
                                                                   const std::string& sql) {
  std::unique_ptr<PGresult, decltype(&PQclear)> res(PQexec(conn, sql.c_str()), &PQclear);
  const auto status = PQresultStatus(res.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return Fail("test sql " + platform::error::Quote(sql) + ": " + PQerrorMessage(conn));
  }
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < PQntuples(res.get()); ++r) {
    auto& row = rows.emplace_back();
    for (int c = 0; c < PQnfields(res.get()); ++c) row.emplace_back(PQgetvalue(res.get(), r, c));
  }
  return rows;
}

}  // namespace

platform::error::Result<TestDatabase> TestDatabase::Create(const std::string& prefix) {
  const TestServer server{EnvOr("BLOG_TEST_PG_HOST"), EnvOr("BLOG_TEST_PG_PORT"),
                          EnvOr("BLOG_TEST_PG_USER"), EnvOr("BLOG_TEST_PG_PASSWORD"),
                          EnvOr("BLOG_TEST_PG_TEMPLATE")};
  // User and password may be missing, as libpq then falls back to its defaults.
  if (server.host.empty() || server.port.empty() || server.template_db.empty()) {
    return Fail(
        "no test PostgreSQL: BLOG_TEST_PG_HOST/PORT/TEMPLATE are not set (run ./scripts/test)");
  }
  return CreateOn(server, prefix);
}

platform::error::Result<TestDatabase> TestDatabase::CreateOn(const TestServer& server,
                                                             const std::string& prefix) {
  static std::atomic<int> counter{0};
  TestDatabase db;
  db.host_ = server.host;
  db.port_ = server.port;
  db.user_ = server.user;
  db.password_ = server.password;
  const std::string& tmpl = server.template_db;
  // The pid separates test processes and the counter the databases within one: the third with
  // prefix "t" in process 812 is t_812_2. The name goes into SQL unquoted, where capitals are
  // folded, while Connect asks for it exactly, so a prefix has to be a plain lower-case
  // identifier.
  db.name_ = prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  auto admin = Connect(db, "postgres");
  if (!admin) return Fail(admin.error());
  // The template may be in use by another test's CREATE at the same moment; retry briefly.
  for (int attempt = 0;; ++attempt) {
    auto made = Run(admin->get(), "CREATE DATABASE " + db.name_ + " TEMPLATE " + tmpl);
    if (made) break;
    // That is 51 tries with 50 pauses of 100 ms, at least 5 seconds. Any error is retried, so a
    // wrong template name is reported only after that.
    if (attempt == 50) return Fail(made.error());
    ::usleep(100 * 1000);
  }
  return db;
}

TestDatabase::TestDatabase(TestDatabase&& o) noexcept
    : host_(std::move(o.host_)),
      port_(std::move(o.port_)),
      user_(std::move(o.user_)),
      password_(std::move(o.password_)),
      name_(std::move(o.name_)),
      dropped_(o.dropped_) {
  // The new object owns the database now; without this the destructor of the old one would drop
  // it.
  o.dropped_ = true;
}

TestDatabase::~TestDatabase() {
  if (!dropped_) (void)Drop();
}

platform::error::Status TestDatabase::Drop() {
  // Set before the attempt, so the destructor does not repeat a Drop that failed.
  dropped_ = true;
  auto admin = Connect(*this, "postgres");
  if (!admin) return Fail(admin.error());
  // IF EXISTS lets this pass for a database whose creation failed, and FORCE for one that pools or
  // sessions still use.
  auto done = Run(admin->get(), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  if (!done) return Fail(done.error());
  return {};
}

std::string TestDatabase::ConnInfo() const {
  // The values go in bare, so they must hold no blanks or quotes.
  return "user=" + user_ + " password=" + password_ + " dbname=" + name_ + " host=" + host_ +
         " port=" + port_ + " sslmode=disable";
}

platform::error::Status TestDatabase::Exec(const std::string& sql) const {
  auto rows = Query(sql);
  if (!rows) return Fail(rows.error());
  return {};
}

platform::error::Result<std::vector<std::vector<std::string>>> TestDatabase::Query(
    const std::string& sql) const {
  auto conn = Connect(*this, name_);
  if (!conn) return Fail(conn.error());
  return Run(conn->get(), sql);
}

TestDatabase::Session::~Session() {
  if (conn_ != nullptr) PQfinish(conn_);
}

// The source is left with nullptr, which its destructor skips, so the connection is closed once.
TestDatabase::Session::Session(Session&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)) {}

platform::error::Result<std::vector<std::vector<std::string>>> TestDatabase::Session::Query(
    const std::string& sql) {
  return Run(conn_, sql);
}

platform::error::Status TestDatabase::Session::Exec(const std::string& sql) {
  if (auto rows = Run(conn_, sql); !rows) return Fail(rows.error());
  return {};
}

platform::error::Result<TestDatabase::Session> TestDatabase::OpenSession() const {
  auto conn = Connect(*this, name_);
  if (!conn) return Fail(conn.error());
  // release hands the connection over; with get, it would be closed as `conn` goes out of scope.
  return Session(conn->release());
}

std::vector<LoggedStatement> TestDatabase::Statements(std::size_t from) const {
  return ReadStatementLog(EnvOr("BLOG_TEST_PG_LOG"), name_, from);
}

std::size_t TestDatabase::LogEnd() {
  // Static because the log is shared by the server's databases: the offset is a place in the whole
  // file, and Statements picks out its own by name.
  return StatementLogEnd(EnvOr("BLOG_TEST_PG_LOG"));
}

}  // namespace blog::tests
