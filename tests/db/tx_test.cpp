// Transactions of the PostgreSQL client against the real server: what commits, what rolls
// back and when, which connection the statements use, and the server's fields on errors.

#include <gtest/gtest.h>

#include "platform/pg/db.h"
#include "tests/db/coroutines.h"
#include "tests/db/database_fixture.h"

namespace {

using blog::testing::DatabaseTest;
using blog::testing::RunCoroutines;
using platform::async::Context;
using platform::pg::DB;

class TxTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    db_ = OpenPool();
  }

  // Counts with the background context, outside any transaction, so only committed rows are seen.
  // The start value of -1 keeps a failed query from looking like an empty table.
  std::int64_t Tags() {
    std::int64_t n = -1;
    EXPECT_TRUE(db_->QueryRow(Context::Background(), "SELECT count(*) FROM tag").Scan(&n));
    return n;
  }

  std::shared_ptr<DB> db_;
};

constexpr std::string_view kInsert = "INSERT INTO tag (tag,url) VALUES ($1,$2)";

TEST_F(TxTest, CommittedStatementsStayAndRunOnTheTransactionsConnection) {
  RunCoroutines(1, 1, [&](const Context& ctx, int) {
    auto tx = db_->Begin(ctx);
    ASSERT_TRUE(tx) << tx.error().Text();
    // The transaction travels in this context: calls on db_ that are given `in` join it, while
    // calls given the plain ctx run outside it.
    const Context in = (*tx)->Context();
    std::int64_t first = 0, second = 0;
    // The backend process id identifies the server session, so equal ids before and after the
    // insert show that all three statements used one connection.
    ASSERT_TRUE(db_->QueryRow(in, "SELECT pg_backend_pid()").Scan(&first));
    ASSERT_TRUE(db_->Exec(in, kInsert, {"Один", "one"}));
    ASSERT_TRUE(db_->QueryRow(in, "SELECT pg_backend_pid()").Scan(&second));
    EXPECT_EQ(first, second);
    // Not visible outside before the commit: the pool's other connection sees no row.
    std::int64_t outside = -1;
    ASSERT_TRUE(db_->QueryRow(ctx, "SELECT count(*) FROM tag").Scan(&outside));
    EXPECT_EQ(outside, 0);
    EXPECT_TRUE((*tx)->Commit());
    EXPECT_FALSE((*tx)->Commit());  // over
  });
  EXPECT_EQ(Tags(), 1);
  // The connection is back in the pool, and the second, refused Commit has not upset the count.
  EXPECT_EQ(db_->GetStats().in_use, 0);
}

TEST_F(TxTest, ATransactionLeftUncommittedIsRolledBack) {
  const auto mark = tdb_->LogEnd();
  // The same body runs once on the plain thread and once in a coroutine, since the handle has to
  // roll back in both.
  for (const bool coroutine : {false, true}) {
    auto body = [&](const Context& ctx) {
      // Nothing calls a rollback: the handle going out of scope at the end of the body is what
      // sends it.
      auto tx = db_->Begin(ctx);
      ASSERT_TRUE(tx) << tx.error().Text();
      ASSERT_TRUE(db_->Exec((*tx)->Context(), kInsert, {"Два", "two"}));
    };
    if (coroutine) {
      RunCoroutines(1, 1, [&](const Context& ctx, int) { body(ctx); });
    } else {
      body(Context::Background());
    }
  }
  // The order matters: the first ROLLBACK comes before the second BEGIN, so the rollback is not
  // put off until some later use of the pool.
  EXPECT_EQ(StatementTexts(mark),
            (std::vector<std::string>{"BEGIN", std::string(kInsert), "ROLLBACK", "BEGIN",
                                      std::string(kInsert), "ROLLBACK"}));
  EXPECT_EQ(Tags(), 0);
  // The connection went back clean: the next statement is no part of a transaction.
  ASSERT_TRUE(db_->Exec(Context::Background(), kInsert, {"Три", "three"}));
  EXPECT_EQ(Tags(), 1);
  // Every open connection is idle, so neither abandoned transaction still holds one.
  EXPECT_EQ(db_->GetStats().open, db_->GetStats().idle);
}

TEST_F(TxTest, AFailedStatementFailsTheCommitAndNothingStays) {
  auto tx = db_->Begin(Context::Background());
  ASSERT_TRUE(tx);
  const Context in = (*tx)->Context();
  ASSERT_TRUE(db_->Exec(in, kInsert, {"Один", "one"}));
  // Only the url repeats; the unique index on it rejects the row, and that error aborts the whole
  // transaction.
  auto dup = db_->Exec(in, kInsert, {"Снова", "one"});
  ASSERT_FALSE(dup);
  // Refused: the server has aborted the transaction.
  auto after = db_->Exec(in, kInsert, {"Два", "two"});
  ASSERT_FALSE(after);
  EXPECT_EQ(platform::pg::SQLState(after.error()), "25P02") << after.error().Text();
  // PostgreSQL answers COMMIT in an aborted transaction with a rollback and no error of its own.
  // The client has to turn that into a failure, or the caller would believe the rows were stored.
  auto commit = (*tx)->Commit();
  ASSERT_FALSE(commit);
  EXPECT_EQ(commit.error().Text(), "pg: commit of a failed transaction: rolled back");
  // The first insert succeeded on its own, yet it is gone as well.
  EXPECT_EQ(Tags(), 0);
}

TEST_F(TxTest, ContextsOfOtherHandlesAndNestingAreRefused) {
  // A second pool on the same database: what counts is the handle that began the transaction, not
  // the database behind it.
  auto other = OpenPool();
  auto tx = db_->Begin(Context::Background());
  ASSERT_TRUE(tx);
  auto foreign = other->Exec((*tx)->Context(), kInsert, {"x", "x"});
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().Text(),
            "pg: the context carries a transaction of another database handle");
  auto nested = db_->Begin((*tx)->Context());
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().Text(), "pg: a transaction is open already");
  // The refused Begin did no harm to the open transaction, which still commits.
  ASSERT_TRUE((*tx)->Commit());
  // A context whose transaction is over does not fall back to running the statement on its own;
  // the count of 0 below shows that "y" was not inserted.
  auto finished = db_->Exec((*tx)->Context(), kInsert, {"y", "y"});
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().Text(), "pg: transaction already finished");
  EXPECT_EQ(Tags(), 0);
}

// Callers decide on the server's fields, never on its words.
TEST_F(TxTest, ServerErrorsCarryTheirSQLStateAndConstraint) {
  // Gives the first case a url to collide with. The second fails on article 404, which does not
  // exist.
  ASSERT_TRUE(db_->Exec(Context::Background(), kInsert, {"Один", "one"}));
  struct Case {
    const char* sql;
    std::string_view sqlstate;
    std::string_view constraint;
  };
  const Case cases[] = {
      {"INSERT INTO tag (tag,url) VALUES ('Снова','one')", "23505", "tag_url_idx"},
      {"INSERT INTO article_tag (article_id,tag_id) VALUES (404,1)", "23503",
       "article_tag_article_id_fkey"},
      {"SELECT nothing FROM tag", "42703", ""},
  };
  for (const auto& c : cases) {
    auto s = db_->Exec(Context::Background(), c.sql);
    ASSERT_FALSE(s) << c.sql;
    const auto* server = platform::pg::ServerErrorOf(s.error());
    // Fatal, because the pointer is dereferenced next and is null for errors that did not come
    // from the server.
    ASSERT_NE(server, nullptr) << c.sql;
    EXPECT_EQ(server->sqlstate, c.sqlstate) << c.sql;
    EXPECT_EQ(server->constraint, c.constraint) << c.sql;
    // data() can be used as a C string here only because the views cover whole string literals,
    // which end in a null character.
    EXPECT_NE(s.error().Text().find(std::string("(SQLSTATE ") + c.sqlstate.data() + ")"),
              std::string::npos);
  }
  // Open succeeds with nothing listening on port 1; the connection is first tried by Ping. That
  // failure arises in the client, so there are no server fields and the SQLSTATE is empty.
  auto nowhere = DB::Open("postgres", "host=127.0.0.1 port=1 user=x dbname=x sslmode=disable");
  ASSERT_TRUE(nowhere);
  auto refused = (*nowhere)->Ping(Context::Background());
  ASSERT_FALSE(refused);
  EXPECT_EQ(platform::pg::ServerErrorOf(refused.error()), nullptr);
  EXPECT_EQ(platform::pg::SQLState(refused.error()), "");
}

}  // namespace
