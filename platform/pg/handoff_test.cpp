// Statements of callers that waited for a connection (handed over with their statement
// already sent) against the same statements run without waiting: the same results and
// errors, and the same texts and parameter values as the server received them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/pg/db.h"
#include "tests/db/coroutines.h"
#include "tests/db/database_fixture.h"

namespace {

using blog::testing::DatabaseTest;
using blog::testing::RunCoroutines;
using blog::tests::LoggedStatement;
using platform::async::Context;
using platform::pg::Arg;
using platform::pg::DB;

struct Call {
  std::string sql;
  std::vector<Arg> args;
};

const std::vector<Call>& Calls() {
  static const std::vector<Call> calls = {
      {"SELECT $1::int8, $2::text, $3::text", {7, "it's \"quoted\", Привет", std::nullopt}},
      {"SELECT $1::text", {std::optional<std::string>("")}},
      {"SELEC 1", {}},
      {"SELECT $1::text", {std::string("a\0b", 3)}},
      {"SELECT 10 / $1::int8", {0}},
      {"SELECT g, $1::text FROM generate_series(1, 3) g", {"x"}},
      {"SELECT $1::int8, $2::text, $3::text", {8, "", "again"}},
      {"SELECT 1 WHERE false", {}},
  };
  return calls;
}

// Every row and column as text (NULL shown apart), or the error.
std::string RunCall(const DB& db, const Context& ctx, const Call& c) {
  auto rows = db.Query(ctx, c.sql, c.args);
  if (!rows) return "error: " + rows.error().Text();
  std::string out;
  std::vector<std::optional<std::string>> values(static_cast<std::size_t>(rows->ColumnCount()));
  std::vector<platform::pg::Dest> dests;
  for (auto& v : values) dests.emplace_back(&v);
  while (rows->Next()) {
    if (auto s = rows->Scan(dests); !s) return "scan error: " + s.error().Text();
    for (const auto& v : values) out += (v ? "'" + *v + "'" : "NULL") + ",";
    out += ";";
  }
  return out;
}

std::shared_ptr<DB> OneConnection(const blog::tests::TestDatabase& tdb) {
  auto db = DB::Open("postgres", tdb.ConnInfo() + " application_name=handoff");
  EXPECT_TRUE(db) << db.error().Text();
  (*db)->SetMaxOpenConns(1);
  // Each statement once, so that the timed runs find them prepared on the connection.
  for (const auto& c : Calls()) RunCall(**db, Context::Background(), c);
  return *db;
}

std::vector<LoggedStatement> Without(std::vector<LoggedStatement> logged, const std::string& text) {
  std::erase_if(logged, [&](const LoggedStatement& s) { return s.text == text; });
  return logged;
}

using HandoffTest = DatabaseTest;

TEST_F(HandoffTest, WaitingCallersGetWhatCallersThatDidNotWaitGet) {
  const blog::tests::TestDatabase& tdb = *tdb_;
  const auto& calls = Calls();
  const int n = static_cast<int>(calls.size());

  // Without waiting: one coroutine after another.
  auto plain_db = OneConnection(tdb);
  std::vector<std::string> plain(calls.size());
  const auto plain_mark = tdb.LogEnd();
  for (int i = 0; i < n; ++i) {
    RunCoroutines(1, 1, [&](const Context& ctx, int) {
      plain[static_cast<std::size_t>(i)] =
          RunCall(*plain_db, ctx, calls[static_cast<std::size_t>(i)]);
    });
  }
  const auto plain_logged = tdb.Statements(plain_mark);
  EXPECT_EQ(plain_db->GetStats().wait_count, 0);

  // Waiting: coroutine 0 holds the only connection, 1..n queue up behind it in order.
  auto waited_db = OneConnection(tdb);
  std::vector<std::string> waited(calls.size());
  const std::string hold = "SELECT pg_sleep(0.2)";
  const auto waited_mark = tdb.LogEnd();
  RunCoroutines(1, n + 1, [&](const Context& ctx, int i) {
    if (i == 0) {
      EXPECT_TRUE(waited_db->Exec(ctx, hold));
      return;
    }
    const auto k = static_cast<std::size_t>(i - 1);
    waited[k] = RunCall(*waited_db, ctx, calls[k]);
  });
  const auto waited_logged = Without(tdb.Statements(waited_mark), hold);
  EXPECT_EQ(waited_db->GetStats().wait_count, n);

  for (std::size_t k = 0; k < calls.size(); ++k) {
    EXPECT_EQ(waited[k], plain[k]) << calls[k].sql;
  }
  EXPECT_EQ(plain[0], "'7','it's \"quoted\", Привет',NULL,;");
  EXPECT_EQ(plain[3], "error: pg: parameter $1 holds a NUL byte");
  EXPECT_EQ(plain[4], "error: ERROR: division by zero (SQLSTATE 22012)");
  ASSERT_EQ(waited_logged.size(), plain_logged.size());
  for (std::size_t k = 0; k < plain_logged.size(); ++k) {
    EXPECT_EQ(waited_logged[k].text, plain_logged[k].text);
    EXPECT_EQ(waited_logged[k].params, plain_logged[k].params) << plain_logged[k].text;
  }
  EXPECT_EQ(waited_db->GetStats().open, 1);
}

}  // namespace
