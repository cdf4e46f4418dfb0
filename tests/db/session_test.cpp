// What the PostgreSQL client relies on in a session, against the real server: the date and
// interval styles whatever the database or the environment sets, and prepared statements
// that a schema change or a session reset has made stale.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/pg/db.h"
#include "tests/db/coroutines.h"
#include "tests/db/database_fixture.h"

namespace {

using blog::testing::DatabaseTest;
using blog::testing::RunCoroutines;
using platform::async::Context;
using platform::pg::DB;

class SessionTest : public DatabaseTest {
 protected:
  void TearDown() override { ::unsetenv("PGDATESTYLE"); }

  std::string Show(const DB& db, const char* setting) {
    std::string value;
    EXPECT_TRUE(db.QueryRow(Context::Background(), std::string("SHOW ") + setting).Scan(&value));
    return value;
  }
};

TEST_F(SessionTest, DateAndIntervalStylesAreForcedAndTheTimeZoneKept) {
  struct Case {
    const char* name;
    const char* database_settings;  // ALTER DATABASE ... SET
    const char* pgdatestyle;        // the environment of the process, or null
  };
  const Case cases[] = {
      {"database", "SET datestyle = 'SQL, DMY'", nullptr},
      {"database interval style", "SET intervalstyle = 'sql_standard'", nullptr},
      {"environment", "SET timezone = 'Asia/Kolkata'", "SQL, DMY"},
      {"both", "SET datestyle = 'German'", "Postgres, YMD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MustExec("ALTER DATABASE " + tdb_->Name() + " RESET ALL");
    MustExec("ALTER DATABASE " + tdb_->Name() + " " + c.database_settings);
    if (c.pgdatestyle) {
      ::setenv("PGDATESTYLE", c.pgdatestyle, 1);
    } else {
      ::unsetenv("PGDATESTYLE");
    }
    auto db = OpenPool();
    EXPECT_TRUE(Show(*db, "DateStyle").starts_with("ISO")) << Show(*db, "DateStyle");
    EXPECT_EQ(Show(*db, "IntervalStyle"), "postgres");
    RunCoroutines(1, 1, [&](const Context& ctx, int) {
      platform::time::Time t;
      auto s = db->QueryRow(ctx, "SELECT timestamptz '2024-03-05 10:30:00+00'").Scan(&t);
      ASSERT_TRUE(s) << s.error().Text();
      EXPECT_TRUE(t == *platform::time::ParseRFC3339("2024-03-05T10:30:00Z")) << t.Format();
    });
    // The session's own zone stays: the database's, when it sets one.
    if (std::string_view(c.database_settings).find("timezone") != std::string_view::npos) {
      EXPECT_EQ(Show(*db, "TimeZone"), "Asia/Kolkata");
      platform::time::Time t;
      ASSERT_TRUE(db->QueryRow(Context::Background(), "SELECT timestamptz '2024-03-05 10:30:00+00'")
                      .Scan(&t));
      EXPECT_EQ(t.offset_seconds(), 5 * 3600 + 30 * 60);
    }
  }
}

// A pooled connection that prepared a statement before a schema change changed its result
// type, or whose prepared statements are gone, runs the statement again, prepared anew.
TEST_F(SessionTest, AStalePreparedStatementIsPreparedAgainAndRunOnce) {
  MustExec("INSERT INTO tag (id, url, tag) VALUES (1, 'go', 'Go')");
  constexpr std::string_view kRead = "SELECT id, url, tag FROM tag WHERE id = $1";
  struct Case {
    const char* name;
    const char* change;  // run by the test between the two reads
    bool on_the_pool;    // on the pooled connection itself (a session reset), else elsewhere
    std::string_view sqlstate;
  };
  const Case cases[] = {
      {"result type changed", "ALTER TABLE tag ALTER COLUMN tag TYPE text", false, "0A000"},
      {"prepared statements gone", "DEALLOCATE ALL", true, "26000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = OpenPool();
    db->SetMaxOpenConns(1);
    std::string tag;
    std::int64_t id = 0;
    std::string url;
    RunCoroutines(1, 1, [&](const Context& ctx, int) {
      ASSERT_TRUE(db->QueryRow(ctx, kRead, {1}).Scan(&id, &url, &tag));
      if (c.on_the_pool) {
        ASSERT_TRUE(db->Exec(ctx, c.change));
      } else {
        MustExec(c.change);
      }
      auto again = db->QueryRow(ctx, kRead, {1}).Scan(&id, &url, &tag);
      ASSERT_TRUE(again) << again.error().Text();
      EXPECT_EQ(tag, "Go");
      // Inside a transaction the failure has aborted it: it is returned, not retried.
      auto tx = db->Begin(ctx);
      ASSERT_TRUE(tx);
      ASSERT_TRUE(db->QueryRow((*tx)->Context(), kRead, {1}).Scan(&id, &url, &tag));
      ASSERT_TRUE((*tx)->Commit());
      if (c.on_the_pool) {
        ASSERT_TRUE(db->Exec(ctx, c.change));
      } else {
        MustExec("ALTER TABLE tag ALTER COLUMN tag TYPE varchar(255)");
      }
      auto tx2 = db->Begin(ctx);
      ASSERT_TRUE(tx2);
      auto inside = db->QueryRow((*tx2)->Context(), kRead, {1}).Scan(&id, &url, &tag);
      ASSERT_FALSE(inside);
      EXPECT_EQ(platform::pg::SQLState(inside.error()), c.sqlstate) << inside.error().Text();
    });
    // After the rolled-back transaction the statement runs, prepared anew.
    EXPECT_TRUE(db->QueryRow(Context::Background(), kRead, {1}).Scan(&id, &url, &tag));
  }
}

// Bytes go in as a binary parameter and come back in a binary result exactly as they are, NUL
// and every other byte value included: on a first run and a prepared one, inside a
// transaction, and on a connection handed to a caller that waited for it (its statement sent
// early). A text parameter with a NUL is still refused, and a pipeline refuses binary results.
TEST_F(SessionTest, BytesTravelAsTheyAreInBinaryForm) {
  MustExec("CREATE TABLE blob (id bigint PRIMARY KEY, bytes bytea NOT NULL)");
  std::string bytes;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  }
  constexpr std::string_view kInsert = "INSERT INTO blob (id, bytes) VALUES ($1, $2)";
  constexpr std::string_view kRead =
      "SELECT bytes, length(bytes)::text, id::text FROM blob WHERE id = $1";
  auto db = OpenPool();
  db->SetMaxOpenConns(1);
  RunCoroutines(1, 4, [&](const Context& ctx, int i) {
    // Each coroutine stores its own row and reads it twice, so the later ones wait for the one
    // connection and their first statement travels with it.
    const std::string mine = bytes + std::string(1, static_cast<char>(i));
    ASSERT_TRUE(db->Exec(ctx, kInsert, {i, platform::pg::Arg::Bytes(mine)}));
    for (int read = 0; read < 2; ++read) {
      std::string got, length, id;
      auto st = platform::pg::Row(db->QueryBinary(ctx, kRead, {i})).Scan(&got, &length, &id);
      ASSERT_TRUE(st) << st.error().Text();
      EXPECT_EQ(got, mine);
      EXPECT_EQ(length, "769");
      EXPECT_EQ(id, std::to_string(i));
    }
  });
  RunCoroutines(1, 1, [&](const Context& ctx, int) {
    auto tx = db->Begin(ctx);
    ASSERT_TRUE(tx);
    std::string got, length, id;
    ASSERT_TRUE(
        platform::pg::Row(db->QueryBinary((*tx)->Context(), kRead, {2})).Scan(&got, &length, &id));
    EXPECT_EQ(got.size(), 769u);
    ASSERT_TRUE((*tx)->Commit());
    auto refused = db->Exec(ctx, kInsert, {9, std::string("a\0b", 3)});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(), "pg: parameter $2 holds a NUL byte");
    auto pipeline = db->BeginPipeline(ctx);
    auto in_pipeline = db->QueryBinary(pipeline->Context(), kRead, {1});
    ASSERT_FALSE(in_pipeline);
    EXPECT_EQ(in_pipeline.error().Text(), "pg: binary results are not read in a pipeline");
  });
}

}  // namespace
