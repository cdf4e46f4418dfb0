// The bounds of the PostgreSQL client against the real server: the wait for a free
// connection, opening a connection, a statement's run time, and the cancellation of a
// coroutine that waits for the pool or for a running statement.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/pg/db.h"
#include "tests/db/coroutines.h"
#include "tests/db/database_fixture.h"

namespace {

using blog::testing::CancellableCoroutine;
using blog::testing::DatabaseTest;
using blog::testing::RunCoroutines;
using platform::async::Context;
using platform::error::Status;
using platform::pg::DB;
using namespace std::chrono_literals;

// Waits (up to 20 s) until `done` holds; false if it never did.
template <typename F>
bool Eventually(F done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// A TCP port on loopback whose connections are accepted by the kernel and never answered,
// as a server that hangs would.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class BoundsTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (HasFatalFailure()) return;
  }

  // A pool whose connections carry `app` as application_name.
  std::shared_ptr<DB> Pool(const std::string& app) {
    auto db = DB::Open("postgres", tdb_->ConnInfo() + " application_name=" + app);
    EXPECT_TRUE(db) << db.error().Text();
    return db ? *db : nullptr;
  }

  // The backend of application `app`: its pid, state and query ("" when there is none).
  struct Backend {
    std::int64_t pid = 0;
    std::string state, query;
  };
  Backend BackendOf(const std::string& app) {
    auto admin = OpenPool();
    Backend b;
    auto rows = admin->Query(Context::Background(),
                             "SELECT pid, state, query FROM pg_stat_activity "
                             "WHERE application_name = $1",
                             {app});
    EXPECT_TRUE(rows) << rows.error().Text();
    if (rows && rows->Next()) {
      EXPECT_TRUE(rows->Scan(&b.pid, &b.state, &b.query));
    }
    return b;
  }

  std::int64_t Pid(const DB& db) {
    std::int64_t pid = 0;
    EXPECT_TRUE(db.QueryRow(Context::Background(), "SELECT pg_backend_pid()").Scan(&pid));
    return pid;
  }
};

TEST_F(BoundsTest, AWaitForAFreeConnectionEndsAtTheLimit) {
  auto db = Pool("waitlimit");
  db->SetMaxOpenConns(1);
  db->SetWaitTimeout(200ms);
  auto holder = db->Begin(Context::Background());  // the only connection
  ASSERT_TRUE(holder);
  auto background = db->Exec(Context::Background(), "SELECT 1");
  ASSERT_FALSE(background);
  EXPECT_TRUE(background.error() == platform::pg::ErrPoolTimeout) << background.error().Text();
  RunCoroutines(2, 4, [&](const Context& ctx, int) {
    auto s = db->Exec(ctx, "SELECT 1");
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error() == platform::pg::ErrPoolTimeout) << s.error().Text();
  });
  auto st = db->GetStats();
  EXPECT_EQ(st.wait_timeouts, 5);
  EXPECT_EQ(st.waiting, 0);
  ASSERT_TRUE((*holder)->Commit());
  EXPECT_TRUE(db->Exec(Context::Background(), "SELECT 1"));
  EXPECT_EQ(db->GetStats().open, 1);
}

TEST_F(BoundsTest, OpeningAConnectionEndsAtTheLimit) {
  SilentListener silent;
  auto db = DB::Open("postgres", "host=127.0.0.1 port=" + std::to_string(silent.Port()) +
                                     " user=x dbname=x sslmode=disable");
  ASSERT_TRUE(db);
  (*db)->SetConnectTimeout(300ms);
  const std::string want = "pg: connecting timed out after 300 ms";
  auto background = (*db)->Ping(Context::Background());
  ASSERT_FALSE(background);
  EXPECT_EQ(background.error().Text(), want);
  RunCoroutines(1, 2, [&](const Context& ctx, int) {
    auto s = (*db)->Ping(ctx);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Text(), want);
  });
  EXPECT_EQ((*db)->GetStats().open, 0);
}

TEST_F(BoundsTest, AStatementRunningPastItsLimitIsStoppedByTheServer) {
  auto db = Pool("stmtlimit");
  db->SetMaxOpenConns(1);
  db->SetStatementTimeout(100ms);
  const auto pid = Pid(*db);
  for (const bool coroutine : {false, true}) {
    Status s;
    if (coroutine) {
      RunCoroutines(1, 1,
                    [&](const Context& ctx, int) { s = db->Exec(ctx, "SELECT pg_sleep(5)"); });
    } else {
      s = db->Exec(Context::Background(), "SELECT pg_sleep(5)");
    }
    ASSERT_FALSE(s);
    EXPECT_EQ(platform::pg::SQLState(s.error()), platform::pg::sqlstate::kQueryCanceled)
        << s.error().Text();
  }
  EXPECT_EQ(Pid(*db), pid);  // the connection stays in use
}

TEST_F(BoundsTest, ACancelledCoroutineStopsWaitingForAConnectionAtOnce) {
  auto db = Pool("cancelwait");
  db->SetMaxOpenConns(1);  // and no wait limit: only the cancellation can end the wait
  auto holder = db->Begin(Context::Background());
  ASSERT_TRUE(holder);
  Status got;
  CancellableCoroutine waiter([&](const Context& ctx) { got = db->Exec(ctx, "SELECT 1"); });
  ASSERT_TRUE(Eventually([&] { return db->GetStats().waiting == 1; }));
  waiter.Emit();
  waiter.Join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error() == platform::pg::ErrCancelled) << got.error().Text();
  const auto st = db->GetStats();
  EXPECT_EQ(st.waiting, 0);
  EXPECT_EQ(st.cancelled, 1);
  ASSERT_TRUE((*holder)->Commit());
  EXPECT_TRUE(db->Exec(Context::Background(), "SELECT 1"));
}

// The statement is cancelled on the server, and its connection serves the next caller only
// once the server has finished with it.
TEST_F(BoundsTest, ACancelledCoroutinesRunningStatementIsCancelledOnTheServer) {
  struct Case {
    const char* name;
    bool in_transaction;
  };
  for (const Case c : {Case{"plain", false}, Case{"in a transaction", true}}) {
    SCOPED_TRACE(c.name);
    const std::string app = c.in_transaction ? "canceltx" : "cancelrun";
    auto db = Pool(app);
    db->SetMaxOpenConns(1);
    const auto pid = Pid(*db);
    Status got, after;
    CancellableCoroutine runner([&](const Context& ctx) {
      if (!c.in_transaction) {
        got = db->Exec(ctx, "SELECT pg_sleep(60)");
      } else {
        auto tx = db->Begin(ctx);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(db->Exec((*tx)->Context(), "INSERT INTO tag (tag,url) VALUES ('x','x')"));
        got = db->Exec((*tx)->Context(), "SELECT pg_sleep(60)");
      }
      // Cancelled for the rest of the request: nothing waits any more.
      after = db->Exec(ctx, "SELECT 1");
    });
    ASSERT_TRUE(Eventually([&] { return BackendOf(app).query == "SELECT pg_sleep(60)"; }));
    runner.Emit();
    runner.Join();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error() == platform::pg::ErrCancelled) << got.error().Text();
    ASSERT_FALSE(after);
    EXPECT_TRUE(after.error() == platform::pg::ErrCancelled);

    // The backend stopped sleeping and ended the transaction; the very connection is used again.
    EXPECT_TRUE(Eventually([&] { return BackendOf(app).state == "idle"; }))
        << BackendOf(app).state << ": " << BackendOf(app).query;
    EXPECT_EQ(Pid(*db), pid);
    EXPECT_EQ(db->GetStats().cleaned, 1);
    std::int64_t tags = -1;
    ASSERT_TRUE(db->QueryRow(Context::Background(), "SELECT count(*) FROM tag").Scan(&tags));
    EXPECT_EQ(tags, 0);
  }
}

}  // namespace
