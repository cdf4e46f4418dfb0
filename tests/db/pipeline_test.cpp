// Pipelines of the PostgreSQL client against the real server: statements started together
// run in their order on one connection and give what they would have given one by one,
// failures included; what nobody asks for is read and dropped; a cancelled caller leaves a
// clean connection behind.

#include <gtest/gtest.h>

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
using platform::pg::DB;
using namespace std::chrono_literals;

class PipelineTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    db_ = OpenPool();
    db_->SetMaxOpenConns(1);  // every statement on the one connection
  }

  static std::int64_t Int(platform::error::Result<platform::pg::Rows> rows) {
    std::int64_t v = -1;
    EXPECT_TRUE(rows) << rows.error().Text();
    if (rows && rows->Next()) {
      EXPECT_TRUE(rows->Scan(&v));
    }
    return v;
  }

  std::int64_t Pid() {
    std::int64_t pid = 0;
    EXPECT_TRUE(db_->QueryRow(Context::Background(), "SELECT pg_backend_pid()").Scan(&pid));
    return pid;
  }

  std::shared_ptr<DB> db_;
};

constexpr std::string_view kTag = "SELECT id FROM tag WHERE url = $1";
constexpr std::string_view kCount = "SELECT count(*) FROM tag WHERE tag <> $1";
constexpr std::string_view kPid = "SELECT pg_backend_pid()";

TEST_F(PipelineTest, StatementsRunInTheirOrderOnOneConnection) {
  MustExec("INSERT INTO tag (tag,url) VALUES ('Один','one'),('Два','two')");
  const std::int64_t pid = Pid();
  // kTag is prepared on the connection already; the others are prepared in the pipeline.
  ASSERT_TRUE(db_->Query(Context::Background(), kTag, {"one"}));
  for (const bool coroutine : {false, true}) {
    SCOPED_TRACE(coroutine ? "coroutine" : "background");
    const auto mark = tdb_->LogEnd();
    auto body = [&](const Context& ctx) {
      auto pipeline = db_->BeginPipeline(ctx);
      const Context in = pipeline->Context();
      auto tag = db_->Start(in, kTag, {"two"});
      auto count = db_->Start(in, kCount, {"Один"});
      auto backend = db_->Start(in, kPid);
      EXPECT_EQ(Int(tag.Get()), 2);
      EXPECT_EQ(Int(count.Get()), 1);
      EXPECT_EQ(Int(backend.Get()), pid);
      EXPECT_FALSE(tag.Get());  // taken already
      // Started after the first ones were read: goes out on its own, still in order.
      EXPECT_EQ(Int(db_->Start(in, kTag, {"one"}).Get()), 1);
    };
    if (coroutine) {
      RunCoroutines(1, 1, [&](const Context& ctx, int) { body(ctx); });
    } else {
      body(Context::Background());
    }
    EXPECT_EQ(StatementTexts(mark),
              (std::vector<std::string>{std::string(kTag), std::string(kCount), std::string(kPid),
                                        std::string(kTag)}));
    EXPECT_EQ(tdb_->Statements(mark)[0].params, (std::vector<std::optional<std::string>>{"two"}));
    EXPECT_EQ(db_->GetStats().in_use, 0);
    EXPECT_EQ(Pid(), pid);  // the connection is fine for statements on their own again
  }
}

TEST_F(PipelineTest, AFailureIsThatStatementsAloneAndTheRestRunAsIfOneByOne) {
  RunCoroutines(1, 1, [&](const Context& ctx, int) {
    const auto mark = tdb_->LogEnd();
    auto pipeline = db_->BeginPipeline(ctx);
    const Context in = pipeline->Context();
    // Fails as it runs (no row has the URL), not while it is planned.
    auto bad = db_->Start(in, "SELECT 1 / count(*) FROM tag WHERE url = $1", {"none"});
    auto next = db_->Start(in, "SELECT 2");
    auto never = db_->Start(in, "SELECT 3");
    auto bad_rows = bad.Get();
    ASSERT_FALSE(bad_rows);
    EXPECT_EQ(bad_rows.error().Text(), "ERROR: division by zero (SQLSTATE 22012)");
    EXPECT_EQ(platform::pg::SQLState(bad_rows.error()), "22012");
    // The server skipped the others; asked for, a statement runs after all.
    EXPECT_EQ(Int(next.Get()), 2);
    pipeline.reset();  // `never` is dropped unread
    EXPECT_EQ(
        StatementTexts(mark),
        (std::vector<std::string>{"SELECT 1 / count(*) FROM tag WHERE url = $1", "SELECT 2"}));
  });
  EXPECT_EQ(db_->GetStats().in_use, 0);
  EXPECT_EQ(Int(db_->Query(Context::Background(), "SELECT 4")), 4);
}

TEST_F(PipelineTest, ResultsNobodyAsksForAreReadAndDropped) {
  const std::int64_t pid = Pid();
  RunCoroutines(1, 1, [&](const Context& ctx, int) {
    {
      auto pipeline = db_->BeginPipeline(ctx);
      const Context in = pipeline->Context();
      auto first = db_->Start(in, "SELECT 1");
      (void)db_->Start(in, "SELECT 2");
      (void)db_->Start(in, "SELECT 3");
      EXPECT_EQ(Int(first.Get()), 1);
    }
    {
      // Nothing asked at all: sent and read when the pipeline ends.
      auto pipeline = db_->BeginPipeline(ctx);
      (void)db_->Start(pipeline->Context(), "SELECT 5");
    }
    // The same connection, with nothing of those statements left on it.
    EXPECT_EQ(Int(db_->Query(ctx, "SELECT 6")), 6);
  });
  EXPECT_EQ(Pid(), pid);
  EXPECT_EQ(db_->GetStats().cleaned, 0);
}

TEST_F(PipelineTest, APreparedFormTheServerNoLongerTakesIsPreparedAnew) {
  MustExec("CREATE TABLE pipe_shape (a int)");
  MustExec("INSERT INTO pipe_shape VALUES (1)");
  constexpr std::string_view kAll = "SELECT * FROM pipe_shape";
  auto before = db_->Query(Context::Background(), kAll);  // prepared with one column
  ASSERT_TRUE(before);
  EXPECT_EQ(before->ColumnCount(), 1);
  MustExec("ALTER TABLE pipe_shape ADD COLUMN b int");
  RunCoroutines(1, 1, [&](const Context& ctx, int) {
    auto pipeline = db_->BeginPipeline(ctx);
    auto all = db_->Start(pipeline->Context(), kAll);
    auto after = db_->Start(pipeline->Context(), "SELECT 2");
    auto rows = all.Get();
    ASSERT_TRUE(rows) << rows.error().Text();
    EXPECT_EQ(rows->ColumnCount(), 2);
    EXPECT_EQ(Int(after.Get()), 2);
  });
  MustExec("DROP TABLE pipe_shape");
}

TEST_F(PipelineTest, ACancelledCallersStatementsAreCancelledAndTheConnectionCleaned) {
  const std::int64_t pid = Pid();
  // Another session holds the lock that the first statement waits for.
  auto other = OpenPool();
  auto holder = other->Begin(Context::Background());
  ASSERT_TRUE(holder);
  ASSERT_TRUE(other->Exec((*holder)->Context(), "SELECT pg_advisory_xact_lock(4711)"));
  platform::error::Result<platform::pg::Rows> locked = platform::error::Fail("not run");
  platform::error::Result<platform::pg::Rows> later = platform::error::Fail("not run");
  CancellableCoroutine runner([&](const Context& ctx) {
    auto pipeline = db_->BeginPipeline(ctx);
    auto lock = db_->Start(pipeline->Context(), "SELECT pg_advisory_lock(4711)");
    auto next = db_->Start(pipeline->Context(), "SELECT 2");
    locked = lock.Get();
    later = next.Get();
  });
  // The statement waits on the server for the lock.
  auto waiting = [&] {
    std::int64_t n = 0;
    EXPECT_TRUE(other
                    ->QueryRow(Context::Background(),
                               "SELECT count(*) FROM pg_stat_activity WHERE pid = $1 AND "
                               "wait_event_type = 'Lock'",
                               {pid})
                    .Scan(&n));
    return n == 1;
  };
  for (int i = 0; i < 2000 && !waiting(); ++i) std::this_thread::sleep_for(10ms);
  runner.Emit();
  runner.Join();
  ASSERT_FALSE(locked);
  EXPECT_TRUE(locked.error() == platform::pg::ErrCancelled) << locked.error().Text();
  ASSERT_FALSE(later);
  EXPECT_TRUE(later.error() == platform::pg::ErrCancelled);
  // Cleaned while the lock is still held elsewhere: the statement was cancelled on the server.
  for (int i = 0; i < 2000 && db_->GetStats().idle == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(db_->GetStats().cleaned, 1);
  EXPECT_EQ(Pid(), pid);
  EXPECT_EQ(Int(db_->Query(Context::Background(), "SELECT 7")), 7);
  EXPECT_TRUE((*holder)->Commit());
}

// The backend ends while statements are queued: libpq finds the connection gone only when a
// large statement makes it write, and every statement before that one, started but not read,
// gets the failure too (none is left without a result).
// The connection found killed while statements are queued on it: none of them was read, so
// each runs again, alone, on a new connection, and gives its own answer.
TEST_F(PipelineTest, AConnectionKilledWhileQueueingRunsEveryStatementNotReadAgain) {
  const std::int64_t pid = Pid();
  auto other = OpenPool();
  const std::string big(1 << 20, 'x');  // past libpq's output buffer: it writes at once
  RunCoroutines(1, 1, [&](const Context& ctx, int) {
    auto pipeline = db_->BeginPipeline(ctx);
    const Context in = pipeline->Context();
    auto first = db_->Start(in, "SELECT 1");
    auto second = db_->Start(in, "SELECT 2");
    ASSERT_TRUE(other->Exec(Context::Background(), "SELECT pg_terminate_backend($1)", {pid}));
    auto gone = [&] {
      std::int64_t n = 1;
      EXPECT_TRUE(other
                      ->QueryRow(Context::Background(),
                                 "SELECT count(*) FROM pg_stat_activity WHERE pid = $1", {pid})
                      .Scan(&n));
      return n == 0;
    };
    for (int i = 0; i < 2000 && !gone(); ++i) std::this_thread::sleep_for(10ms);
    std::vector<platform::pg::Pending> large;
    for (int i = 0; i < 8; ++i) {
      large.push_back(db_->Start(in, "SELECT length($1)", {big}));
    }
    EXPECT_EQ(Int(first.Get()), 1);
    EXPECT_EQ(Int(second.Get()), 2);
    for (auto& pending : large) EXPECT_EQ(Int(pending.Get()), 1 << 20);
  });
  EXPECT_EQ(db_->GetStats().in_use, 0);
  EXPECT_EQ(Int(db_->Query(Context::Background(), "SELECT 9")), 9);
}

// The backend ended while the pipeline's reads run: those not read yet run again, each alone,
// on a new connection, and give what they would have given.
TEST_F(PipelineTest, ReadsWhoseConnectionIsKilledRunAgainOnANewOne) {
  const std::int64_t pid = Pid();
  auto other = OpenPool();
  RunCoroutines(1, 1, [&](const Context& ctx, int) {
    auto pipeline = db_->BeginPipeline(ctx);
    const Context in = pipeline->Context();
    auto first = db_->Start(in, "SELECT 1");
    auto second = db_->Start(in, "SELECT 2 FROM pg_sleep(0.5)");
    auto third = db_->Start(in, "SELECT 3");
    EXPECT_EQ(Int(first.Get()), 1);  // all three are on their way now
    ASSERT_TRUE(other->Exec(Context::Background(), "SELECT pg_terminate_backend($1)", {pid}));
    EXPECT_EQ(Int(second.Get()), 2);
    EXPECT_EQ(Int(third.Get()), 3);
  });
  EXPECT_NE(Pid(), pid);
  EXPECT_EQ(db_->GetStats().in_use, 0);
}

TEST_F(PipelineTest, OutsideAPipelineOrInsideATransactionStartRunsAtOnce) {
  RunCoroutines(1, 1, [&](const Context& ctx, int) {
    auto alone = db_->Start(ctx, "SELECT 8");
    EXPECT_EQ(db_->GetStats().in_use, 0);  // ran and gave its connection back already
    EXPECT_EQ(Int(alone.Get()), 8);
    auto tx = db_->Begin(ctx);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db_->Exec((*tx)->Context(), "INSERT INTO tag (tag,url) VALUES ('x','x')"));
    // A pipeline begun inside the transaction adds nothing: its statements see the row.
    auto pipeline = db_->BeginPipeline((*tx)->Context());
    EXPECT_EQ(Int(db_->Start(pipeline->Context(), "SELECT count(*) FROM tag").Get()), 1);
  });
}

}  // namespace
