// The PostgreSQL client against the real server: the pool's limits and waiting, broken
// connections, statements and parameters as the server received them, scans and errors.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/pg/db.h"
#include "tests/db/coroutines.h"
#include "tests/db/database_fixture.h"

namespace {

using blog::testing::DatabaseTest;
using blog::testing::RunCoroutines;
using platform::async::Context;
using platform::pg::Arg;
using platform::pg::DB;
using namespace std::chrono_literals;

// Adds pool helpers to the database fixture. A test opens the pool it examines through Pool, and
// the helpers that look at the server go through a separate pool named "admin". The observing
// connection is therefore neither counted under the tested application name nor takes a slot from
// a pool limited to a few connections.
class PoolTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function. Without this check,
    // anything added below would run on a fixture that was not fully built.
    if (HasFatalFailure()) return;
  }

  // A pool whose connections carry `app` as application_name, so the server can count them.
  std::shared_ptr<DB> Pool(const std::string& app = "pooltest", const std::string& extra = "") {
    // `extra` is appended as it is, so it must begin with a space, as in "
    // options=-cTimeZone=UTC". Without the space it would run into the application name.
    auto db = DB::Open("postgres", tdb_->ConnInfo() + " application_name=" + app + extra);
    EXPECT_TRUE(db) << db.error().Text();
    return db ? *db : nullptr;
  }

  // The backend's process id names the server session, so two equal results mean that the pool
  // handed out the same connection twice.
  std::int64_t Pid(const DB& db, const Context& ctx = Context::Background()) {
    std::int64_t pid = 0;
    auto s = db.QueryRow(ctx, "SELECT pg_backend_pid()").Scan(&pid);
    EXPECT_TRUE(s) << s.error().Text();
    return pid;
  }

  // Server-side count of backends of application `app` (through a separate pool).
  std::int64_t Backends(const std::string& app) {
    auto admin = Pool("admin");
    // No count can be -1, so a failed scan cannot pass for a wanted 0.
    std::int64_t n = -1;
    auto s =
        admin
            ->QueryRow(Context::Background(),
                       "SELECT count(*) FROM pg_stat_activity WHERE application_name = $1", {app})
            .Scan(&n);
    EXPECT_TRUE(s) << s.error().Text();
    return n;
  }

  // Backends of `app` once closed connections have had time to end (a closed connection's
  // backend leaves pg_stat_activity a moment later).
  std::int64_t SettledBackends(const std::string& app, std::int64_t want) {
    std::int64_t n = Backends(app);
    // At most 300 pauses of 10 ms, about three seconds plus the queries. The last count is
    // returned even when it is still wrong, so the caller's comparison prints the real number.
    for (int i = 0; i < 300 && n != want; ++i) {
      std::this_thread::sleep_for(10ms);
      n = Backends(app);
    }
    return n;
  }

  bool BackendAlive(std::int64_t pid) {
    auto admin = Pool("admin");
    std::int64_t n = 0;
    EXPECT_TRUE(admin
                    ->QueryRow(Context::Background(),
                               "SELECT count(*) FROM pg_stat_activity WHERE pid = $1", {pid})
                    .Scan(&n));
    return n > 0;
  }

  // The five hundred tries give about five seconds plus the queries. ASSERT needs a void function
  // and leaves only this helper, so a test that calls it goes on to its next line after a failure.
  void WaitBackendGone(std::int64_t pid) {
    for (int i = 0; i < 500 && BackendAlive(pid); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(BackendAlive(pid)) << "backend " << pid << " did not end";
  }
};

TEST_F(PoolTest, OpenChecksDriverAndConnectionStringWithoutConnecting) {
  auto bad_driver = DB::Open("mysql", "user=x");
  ASSERT_FALSE(bad_driver);
  EXPECT_EQ(bad_driver.error().Text(), "sql: unknown driver \"mysql\"");
  auto malformed = DB::Open("postgres", "user=x bogus");
  ASSERT_FALSE(malformed);
  EXPECT_NE(malformed.error().Text().find("missing \"=\" after \"bogus\""), std::string::npos)
      << malformed.error().Text();
  // A server that is not there only shows on first use.
  auto nowhere = DB::Open("postgres", "host=127.0.0.1 port=1 user=x dbname=x sslmode=disable");
  // Open succeeds because it only reads the string. Port 1 on the loopback address is expected to
  // have no listener, so the refusal comes at once and the test does not sit out a timeout.
  ASSERT_TRUE(nowhere);
  auto ping = (*nowhere)->Ping(Context::Background());
  ASSERT_FALSE(ping);
  EXPECT_NE(ping.error().Text().find("Connection refused"), std::string::npos)
      << ping.error().Text();
  // The message must stay on one line, so not even a trailing newline may be left in it.
  EXPECT_EQ(ping.error().Text().find('\n'), std::string::npos);
  // A failed connection attempt must give its slot back. If it still counted as open, a pool with
  // a limit would run out of slots after a few failures.
  EXPECT_EQ((*nowhere)->GetStats().open, 0);
}

// Open accepts the string, since only the server can judge a password, and that happens when Ping
// connects. The server has to ask for a password here: under trust authentication the ping would
// succeed and the test would fail.
TEST_F(PoolTest, WrongPasswordIsTheServersError) {
  auto db = DB::Open("postgres", tdb_->ConnInfo() + " password=wrong");
  ASSERT_TRUE(db);
  auto ping = (*db)->Ping(Context::Background());
  ASSERT_FALSE(ping);
  EXPECT_NE(ping.error().Text().find("password authentication failed"), std::string::npos)
      << ping.error().Text();
}

TEST_F(PoolTest, PingSendsASemicolonInBothContexts) {
  auto db = Pool();
  // Statements(mark) reads the log from this position on, which keeps statements logged earlier
  // out of the count.
  const auto mark = tdb_->LogEnd();
  ASSERT_TRUE(db->Ping(Context::Background()));
  RunCoroutines(1, 1, [&](const Context& ctx, int) { EXPECT_TRUE(db->Ping(ctx)); });
  const auto logged = tdb_->Statements(mark);
  // Exactly two entries, one for each Ping: neither opening the connection nor handing it out a
  // second time adds a statement of its own to the log.
  ASSERT_EQ(logged.size(), 2u);
  for (const auto& s : logged) {
    EXPECT_EQ(s.text, ";");
    EXPECT_TRUE(s.params.empty());
  }
  EXPECT_EQ(db->GetStats().idle, 1);  // one connection served both
}

TEST_F(PoolTest, IdleLimitIsCutToTheOpenLimit) {
  struct Case {
    int open, idle;  // 0: not set
    int want_idle;
  };
  // The idle limit in force is the smaller of the two limits, with 2 as the idle default and no
  // cut while the open limit is unset. So 5/10 gives 5, an open limit of 1 cuts the default 2 to
  // 1, and 7 without an open limit stays 7.
  for (const Case c :
       {Case{5, 10, 5}, Case{1, 0, 1}, Case{0, 0, 2}, Case{0, 7, 7}, Case{8, 3, 3}}) {
    auto db = Pool();
    // For a 0 the setter is not called at all, so the case shows the pool's default and not what
    // passing 0 would do.
    if (c.open) db->SetMaxOpenConns(c.open);
    if (c.idle) db->SetMaxIdleConns(c.idle);
    EXPECT_EQ(db->GetStats().max_idle, c.want_idle) << c.open << "/" << c.idle;
  }
}

TEST_F(PoolTest, FiveOpenTenIdleKeepsAtMostFiveOfTwelveCallers) {
  auto db = Pool("limits5");
  db->SetMaxOpenConns(5);
  db->SetMaxIdleConns(10);
  std::atomic<std::int64_t> most_seen{0};
  RunCoroutines(3, 12, [&](const Context& ctx, int) {
    std::int64_t n = 0;
    // pg_sleep in the FROM list yields one row, so it leaves the count unchanged. It only holds
    // the connection for 50 ms, which makes the callers overlap and compete for the five
    // connections.
    auto s = db->QueryRow(ctx,
                          "SELECT count(*) FROM pg_stat_activity, pg_sleep(0.05) "
                          "WHERE application_name = $1",
                          {"limits5"})
                 .Scan(&n);
    ASSERT_TRUE(s) << s.error().Text();
    std::int64_t prev = most_seen.load();
    // Keeps the maximum across threads. A failed exchange reloads `prev`, so the loop ends as soon
    // as another thread has stored a count at least as large.
    while (n > prev && !most_seen.compare_exchange_weak(prev, n)) {
    }
  });
  EXPECT_LE(most_seen.load(), 5);
  // Without a lower bound, a pool that ran the callers one after another would pass the limit
  // check as well.
  EXPECT_GE(most_seen.load(), 2);
  const auto st = db->GetStats();
  EXPECT_LE(st.idle, 5);
  // Every connection still open is idle, so none of the twelve callers kept one.
  EXPECT_EQ(st.open, st.idle);
  EXPECT_GT(st.wait_count, 0);
  EXPECT_EQ(SettledBackends("limits5", st.open), st.open);
}

TEST_F(PoolTest, LoweringTheOpenLimitClosesTheSurplus) {
  auto db = Pool("lowered");
  db->SetMaxIdleConns(4);
  // The four sleeps overlap, so four connections are opened, and the idle limit of 4 keeps them
  // all. With quick statements one connection could serve several coroutines, and the assertion on
  // four idle would fail.
  RunCoroutines(
      2, 4, [&](const Context& ctx, int) { EXPECT_TRUE(db->Exec(ctx, "SELECT pg_sleep(0.05)")); });
  ASSERT_EQ(db->GetStats().idle, 4);
  // The new limit acts at once, with no further call on the pool: the idle limit is cut from 4 to
  // 2, and two of the four idle connections are closed.
  db->SetMaxOpenConns(2);
  const auto st = db->GetStats();
  EXPECT_EQ(st.max_idle, 2);
  EXPECT_EQ(st.idle, 2);
  EXPECT_EQ(st.open, 2);
  EXPECT_EQ(SettledBackends("lowered", 2), 2);
}

TEST_F(PoolTest, DefaultKeepsTwoIdleAndClosesTheRest) {
  auto db = Pool("default2");
  // Six overlapping statements need six connections. On their return the default idle limit keeps
  // two, and the other 6 - 2 = 4 are counted in max_idle_closed.
  RunCoroutines(
      2, 6, [&](const Context& ctx, int) { EXPECT_TRUE(db->Exec(ctx, "SELECT pg_sleep(0.05)")); });
  const auto st = db->GetStats();
  EXPECT_EQ(st.idle, 2);
  EXPECT_EQ(st.open, 2);
  EXPECT_EQ(st.max_idle_closed, 4);
  EXPECT_EQ(SettledBackends("default2", 2), 2);
}

TEST_F(PoolTest, ConnectionOlderThanItsLifetimeIsNotHandedOutAgain) {
  auto db = Pool("lifetime");
  // The connections age by a clock of the test's: an hour passes at once.
  std::atomic<std::chrono::steady_clock::duration> age{std::chrono::hours(100)};
  // Set before the first connection is made, so that its age is measured on this clock from the
  // start. The lambda reads `age` by reference, so storing a new value moves the clock.
  db->SetAgeingClock([&] { return std::chrono::steady_clock::time_point(age.load()); });
  db->SetConnMaxLifetime(1h);
  const auto first = Pid(*db);
  // One second short of the lifetime, so the connection is reused. That reuse does not restart its
  // age: the next second brings it to exactly one hour, which already counts as too old.
  age = age.load() + 59min + 59s;
  EXPECT_EQ(Pid(*db), first);  // young: reused
  age = age.load() + 1s;       // an hour old
  const auto second = Pid(*db);
  EXPECT_NE(second, first);
  WaitBackendGone(first);
  EXPECT_GE(db->GetStats().max_lifetime_closed, 1);
}

TEST_F(PoolTest, ConnectionIdleTooLongIsClosedInTheBackground) {
  auto db = Pool("idletime");
  // This limit runs in real time, with no test clock. The wait below polls through admin pools
  // only, so no call on `db` can be what triggers the closing.
  db->SetConnMaxIdleTime(200ms);
  const auto first = Pid(*db);
  EXPECT_EQ(db->GetStats().idle, 1);
  WaitBackendGone(first);  // nobody called the pool meanwhile
  const auto st = db->GetStats();
  EXPECT_EQ(st.idle, 0);
  EXPECT_EQ(st.open, 0);
  EXPECT_EQ(st.max_idle_time_closed, 1);
  EXPECT_NE(Pid(*db), first);
}

TEST_F(PoolTest, WaitingCoroutinesAreServedInArrivalOrder) {
  auto db = Pool();
  db->SetMaxOpenConns(1);
  std::vector<int> order;
  std::mutex mu;
  // Coroutine 0 takes the only connection; 1..8 queue up behind it in spawn order.
  RunCoroutines(1, 9, [&](const Context& ctx, int i) {
    std::int64_t got = -1;
    auto s =
        db->QueryRow(ctx, i == 0 ? "SELECT $1::int8 FROM pg_sleep(0.1)" : "SELECT $1::int8", {i})
            .Scan(&got);
    ASSERT_TRUE(s) << s.error().Text();
    EXPECT_EQ(got, i);
    std::lock_guard lock(mu);
    order.push_back(i);
  });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(db->GetStats().wait_count, 8);
  // Eight waits behind a 0.1 s statement: the first alone waited about that long.
  EXPECT_GE(db->GetStats().wait_duration, 50ms);
}

// Close: idle connections end on the server, callers waiting for a connection (a thread and a
// coroutine) fail with ErrPoolClosed, a transaction under way finishes and its connection is
// closed as it comes back, and every later call fails at once.
TEST_F(PoolTest, CloseEndsSessionsAndWaitsAndRefusesLaterCalls) {
  auto idle = Pool("closing-idle");
  idle->SetMaxIdleConns(2);
  RunCoroutines(2, 2, [&](const Context& ctx, int) {
    EXPECT_TRUE(idle->Exec(ctx, "SELECT pg_sleep(0.05)"));
  });
  ASSERT_EQ(idle->GetStats().idle, 2);
  idle->Close();
  EXPECT_EQ(idle->GetStats().open, 0);
  EXPECT_EQ(SettledBackends("closing-idle", 0), 0);

  auto db = Pool("closing");
  db->SetMaxOpenConns(2);
  db->SetWaitTimeout(60s);  // the cleaner thread runs; Close must end it
  // The two transactions take both connections the limit allows, so the two pings started below
  // have to wait.
  auto held = db->Begin(Context::Background());
  ASSERT_TRUE(held) << held.error().Text();
  auto busy = db->Begin(Context::Background());
  ASSERT_TRUE(busy) << busy.error().Text();
  platform::error::Status thread_wait, coroutine_wait;
  std::thread waiter([&] { thread_wait = db->Ping(Context::Background()); });
  std::thread coroutine([&] {
    RunCoroutines(1, 1, [&](const Context& ctx, int) { coroutine_wait = db->Ping(ctx); });
  });
  // Both callers must be in the queue before Close runs. Otherwise the test would see a call on a
  // closed pool, which is checked further down, and not a wait that is cut short.
  for (int i = 0; i < 500 && db->GetStats().waiting < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(db->GetStats().waiting, 2);
  db->Close();
  waiter.join();
  coroutine.join();
  for (const auto* wait : {&thread_wait, &coroutine_wait}) {
    ASSERT_FALSE(*wait);
    EXPECT_EQ(wait->error(), platform::pg::ErrPoolClosed);
  }

  // The transactions under way finish; their connections close as they come back.
  EXPECT_EQ(SettledBackends("closing", 2), 2);
  // The transaction's own context leads Exec to the connection it already holds, so the statement
  // runs although the pool is closed.
  EXPECT_TRUE(db->Exec((*held)->Context(), "SELECT 2"));
  EXPECT_TRUE((*held)->Commit());
  // The second transaction is dropped with no Commit. That way of ending must also bring its
  // connection back to be closed.
  busy->reset();
  EXPECT_EQ(SettledBackends("closing", 0), 0);
  EXPECT_EQ(db->GetStats().open, 0);

  for (auto ctx_kind : {0, 1}) {
    auto later = [&](const Context& ctx) {
      auto ping = db->Ping(ctx);
      ASSERT_FALSE(ping);
      EXPECT_EQ(ping.error(), platform::pg::ErrPoolClosed);
      auto begun = db->Begin(ctx);
      ASSERT_FALSE(begun);
      EXPECT_EQ(begun.error(), platform::pg::ErrPoolClosed);
    };
    if (ctx_kind == 0) {
      later(Context::Background());
    } else {
      RunCoroutines(1, 1, [&](const Context& ctx, int) { later(ctx); });
    }
  }
  db->Close();  // idempotent
  EXPECT_EQ(db->GetStats().open, 0);
}

TEST_F(PoolTest, WaitingCoroutineResumesOnItsOwnThread) {
  auto db = Pool();
  db->SetMaxOpenConns(1);
  std::atomic<int> wrong{0};
  RunCoroutines(4, 16, [&](const Context& ctx, int) {
    const auto me = std::this_thread::get_id();
    for (int k = 0; k < 5; ++k) {
      EXPECT_TRUE(db->Exec(ctx, "SELECT 1"));
      // The connection may be given back by a coroutine on another thread, so a waiter must be
      // resumed on the thread where it began to wait. The id is compared after each of 16 * 5 = 80
      // calls.
      if (std::this_thread::get_id() != me) ++wrong;
    }
  });
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(PoolTest, BackgroundCallersWaitToo) {
  auto db = Pool();
  db->SetMaxOpenConns(1);
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Adds 1 for a call that succeeded and 0 for one that failed, so four threads of five calls
      // must reach 20.
      for (int k = 0; k < 5; ++k) ok += db->Exec(Context::Background(), "SELECT 1").has_value();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 20);
  EXPECT_EQ(db->GetStats().open, 1);
}

TEST_F(PoolTest, TerminatedConnectionIsReplacedOnTheNextCall) {
  auto db = Pool("terminate");
  // Leaves one idle connection in the pool, whose backend is then ended without the pool being
  // told.
  const auto pid = Pid(*db);
  auto admin = Pool("admin");
  bool done = false;
  ASSERT_TRUE(
      admin->QueryRow(Context::Background(), "SELECT pg_terminate_backend($1)", {pid}).Scan(&done));
  ASSERT_TRUE(done);
  // pg_terminate_backend only sends a signal and may return before the process has ended, so the
  // test waits until the backend is gone from the server's list.
  WaitBackendGone(pid);
  // The order of the passes matters. The first replaces the original connection and then ends the
  // replacement's backend, which gives the coroutine pass a dead connection of its own to find.
  // Neither caller sees an error, and the dropped count goes from 1 to 2.
  for (auto ctx_kind : {0, 1}) {
    std::int64_t next = 0;
    auto call = [&](const Context& ctx) {
      auto s = db->QueryRow(ctx, "SELECT pg_backend_pid()").Scan(&next);
      EXPECT_TRUE(s) << s.error().Text();
    };
    if (ctx_kind == 0) {
      call(Context::Background());
      EXPECT_NE(next, pid);
      EXPECT_EQ(db->GetStats().broken_dropped, 1);
      // Kill the replacement too, then call from a coroutine.
      bool again = false;
      ASSERT_TRUE(admin->QueryRow(Context::Background(), "SELECT pg_terminate_backend($1)", {next})
                      .Scan(&again));
      WaitBackendGone(next);
    } else {
      RunCoroutines(1, 1, [&](const Context& ctx, int) { call(ctx); });
      EXPECT_EQ(db->GetStats().broken_dropped, 2);
    }
  }
  EXPECT_EQ(db->GetStats().open, 1);
}

TEST_F(PoolTest, ConnectionLostMidStatementIsDroppedAndWaitersGoOn) {
  auto db = Pool("midquery");
  db->SetMaxOpenConns(1);
  auto admin = Pool("admin");
  std::atomic<int> failures{0}, successes{0};
  RunCoroutines(2, 4, [&](const Context& ctx, int i) {
    if (i == 0) {
      auto s = db->Exec(ctx, "SELECT pg_sleep(5)");
      if (!s) ++failures;
      return;
    }
    if (i == 1) {
      // Once coroutine 0's statement runs on the server, kill its backend from here.
      for (int tries = 0; tries < 1000; ++tries) {
        // The filter needs both the active state and the exact text. If another coroutine got the
        // connection first, its "SELECT 1" would not match, and the kill waits for coroutine 0's
        // statement.
        auto killed = admin->Query(Context::Background(),
                                   "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                   "WHERE application_name = 'midquery' AND state = 'active' "
                                   "AND query = 'SELECT pg_sleep(5)'");
        ASSERT_TRUE(killed) << killed.error().Text();
        if (killed->RowCount() > 0) break;
        std::this_thread::sleep_for(10ms);
      }
      return;
    }
    // With a limit of one connection, these coroutines can go on only if the broken one gives up
    // its slot and a new one is opened in its place.
    auto s = db->Exec(ctx, "SELECT 1");  // waits behind coroutine 0
    if (s) ++successes;
  });
  EXPECT_EQ(failures.load(), 1);
  EXPECT_EQ(successes.load(), 2);
  EXPECT_EQ(db->GetStats().broken_dropped, 1);
}

// A read whose backend is ended while it runs is read again on a new connection, in either
// context; a statement whose first word is not SELECT, or one run for its effect, is not.
TEST_F(PoolTest, AReadKilledUnderItIsReadAgainOnANewConnection) {
  struct Case {
    std::string name, sql;
    bool exec;
    bool answered;
  };
  // "read" and "exec" share their SQL and differ only in the call, while "with" is a query too but
  // begins with another word. Only the first is answered after the kill.
  const Case cases[] = {
      {"read", "SELECT 7 FROM pg_sleep(0.5)", false, true},
      {"with", "WITH s AS (SELECT pg_sleep(0.5)) SELECT 7 FROM s", false, false},
      {"exec", "SELECT 7 FROM pg_sleep(0.5)", true, false},
  };
  auto admin = Pool("admin");
  for (const Case& c : cases) {
    for (const bool coroutine : {false, true}) {
      SCOPED_TRACE(c.name + (coroutine ? " in a coroutine" : " in the background"));
      // The name differs from case to case, so the killer's filter finds this case's backend and
      // not another's.
      auto db = Pool("killed" + c.name);
      std::thread killer([&] {
        for (int tries = 0; tries < 1000; ++tries) {
          auto killed = admin->Query(
              Context::Background(),
              "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = $1 "
              "AND state = 'active'",
              {"killed" + c.name});
          ASSERT_TRUE(killed) << killed.error().Text();
          // The killer stops after its first hit, so a read that is sent again can run its half
          // second undisturbed.
          if (killed->RowCount() > 0) return;
          std::this_thread::sleep_for(10ms);
        }
        FAIL() << "the statement never ran";
      });
      auto call = [&](const Context& ctx) {
        std::int64_t seven = 0;
        const platform::error::Status done =
            c.exec ? db->Exec(ctx, c.sql) : db->QueryRow(ctx, c.sql).Scan(&seven);
        EXPECT_EQ(done.has_value(), c.answered) << (done ? "" : done.error().Text());
        if (done && !c.exec) {
          EXPECT_EQ(seven, 7);
        }
      };
      if (coroutine) {
        RunCoroutines(1, 1, [&](const Context& ctx, int) { call(ctx); });
      } else {
        call(Context::Background());
      }
      // The killer holds references to variables of this pass, so it must end before the pass
      // does.
      killer.join();
    }
  }
}

TEST_F(PoolTest, ManyCoroutinesOnASmallPoolFinish) {
  auto db = Pool("many");
  db->SetMaxOpenConns(3);
  std::atomic<int> ok{0};
  RunCoroutines(4, 200, [&](const Context& ctx, int i) {
    for (int k = 0; k < 5; ++k) {
      std::int64_t v = 0;
      // Each answer must fit the caller's own parameters: i = 7 and k = 3 must give 10. A result
      // that went to the wrong coroutine would be missed in the total of 200 * 5 = 1000.
      if (db->QueryRow(ctx, "SELECT $1::int8 + $2::int8", {i, k}).Scan(&v) && v == i + k) ++ok;
    }
  });
  EXPECT_EQ(ok.load(), 1000);
  const auto st = db->GetStats();
  EXPECT_LE(st.open, 3);
  EXPECT_EQ(st.waiting, 0);
  EXPECT_EQ(st.in_use, 0);
}

TEST_F(PoolTest, ParametersReachTheServerExactly) {
  auto db = Pool();
  const auto mark = tdb_->LogEnd();
  // Outer spaces, both kinds of quotes, Cyrillic letters, a semicolon, a comment mark and a
  // backslash. The text travels as a parameter value, so the server parses none of it as SQL.
  const std::string tricky = "  it's \"quoted\", Привет; DROP TABLE tag; -- \\ ";
  std::string echoed;
  // The starting values are the opposite of what is expected: Scan has to clear the first for NULL
  // and set the second for an empty string.
  std::optional<std::string> null_back = "x", empty_back;
  ASSERT_TRUE(db->QueryRow(Context::Background(), "SELECT $1::text, $2::text, $3::text",
                           {tricky, std::optional<std::string>(), std::optional<std::string>("")})
                  .Scan(&echoed, &null_back, &empty_back));
  EXPECT_EQ(echoed, tricky);
  EXPECT_FALSE(null_back.has_value());
  ASSERT_TRUE(empty_back.has_value());
  EXPECT_EQ(*empty_back, "");
  ASSERT_TRUE(db->Exec(Context::Background(), "SELECT 1"));
  const auto logged = tdb_->Statements(mark);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].text, "SELECT $1::text, $2::text, $3::text");
  ASSERT_EQ(logged[0].params.size(), 3u);
  EXPECT_EQ(logged[0].params[0], tricky);
  EXPECT_EQ(logged[0].params[1], std::nullopt);
  EXPECT_EQ(logged[0].params[2], std::optional<std::string>(""));
  EXPECT_EQ(logged[1].text, "SELECT 1");
  EXPECT_TRUE(logged[1].params.empty());
}

TEST_F(PoolTest, RepeatedStatementKeepsItsExactText) {
  auto db = Pool();
  // One connection makes the repeats run in the same session, where the log must still show the
  // full text and the new value each time.
  db->SetMaxOpenConns(1);
  const auto mark = tdb_->LogEnd();
  for (int i = 0; i < 3; ++i) {
    std::int64_t v = 0;
    ASSERT_TRUE(db->QueryRow(Context::Background(), "SELECT $1::int8", {i}).Scan(&v));
    EXPECT_EQ(v, i);
  }
  const auto logged = tdb_->Statements(mark);
  ASSERT_EQ(logged.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(logged[static_cast<std::size_t>(i)].text, "SELECT $1::int8");
    EXPECT_EQ(logged[static_cast<std::size_t>(i)].params,
              (std::vector<std::optional<std::string>>{std::to_string(i)}));
  }
}

TEST_F(PoolTest, NulByteInAParameterIsRefused) {
  auto db = Pool();
  // The length is given because a string built from the literal alone would end at the NUL and
  // hold just "a". The refusal has the client's "pg:" prefix, not the "ERROR:" form of the
  // server's messages.
  auto s = db->Exec(Context::Background(), "SELECT $1::text", {std::string("a\0b", 3)});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "pg: parameter $1 holds a NUL byte");
}

TEST_F(PoolTest, NoRowAndScanAndServerErrors) {
  auto db = Pool();
  const auto ctx = Context::Background();
  std::int64_t v = 0;
  auto none = db->QueryRow(ctx, "SELECT 1 WHERE false").Scan(&v);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error() == platform::pg::ErrNoRows);
  EXPECT_EQ(none.error().Text(), "sql: no rows in result set");

  std::string title;
  // A plain string cannot hold NULL, while an optional one can. The column index in the message
  // counts from 0, so the second column is 1, and the name is the alias from the query.
  auto null = db->QueryRow(ctx, "SELECT 1, NULL::text AS title").Scan(&v, &title);
  ASSERT_FALSE(null);
  EXPECT_EQ(null.error().Text(),
            "sql: Scan error on column index 1, name \"title\": converting NULL to string is "
            "unsupported");

  auto syntax = db->Exec(ctx, "SELEC 1");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().Text(), "ERROR: syntax error at or near \"SELEC\" (SQLSTATE 42601)");
  // The connection survives a statement error.
  EXPECT_TRUE(db->Exec(ctx, "SELECT 1"));
  EXPECT_EQ(db->GetStats().open, 1);

  auto rows = db->Query(ctx, "SELECT g FROM generate_series(1, 3) g");
  ASSERT_TRUE(rows);
  std::vector<std::int64_t> got;
  // Next moves to a row before it can be scanned, the first one included. It also returns false
  // after a failure, so Err is asked afterwards to tell the end of the rows from an error.
  while (rows->Next()) {
    ASSERT_TRUE(rows->Scan(&v));
    got.push_back(v);
  }
  EXPECT_TRUE(rows->Err());
  EXPECT_EQ(got, (std::vector<std::int64_t>{1, 2, 3}));
  auto too_few = db->Query(ctx, "SELECT 1, 2");
  ASSERT_TRUE(too_few && too_few->Next());
  auto s = too_few->Scan(&v);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "sql: expected 2 destination arguments in Scan, not 1");
}

TEST_F(PoolTest, PointInTimeComesBackAtTheSessionOffset) {
  // 23:30 at -01:00 is 00:30 UTC on the next day, which is also the next year. Kolkata shows it as
  // 06:00 (+05:30), and Sao Paulo as 21:30 (-03:00), still in the old year.
  auto t = platform::time::ParseRFC3339("2023-12-31T23:30:00-01:00");
  ASSERT_TRUE(t);
  struct Case {
    const char* zone;
    const char* want;
  };
  for (const Case c :
       {Case{"UTC", "2024-01-01T00:30:00Z"}, Case{"Asia/Kolkata", "2024-01-01T06:00:00+05:30"},
        Case{"America/Sao_Paulo", "2023-12-31T21:30:00-03:00"}}) {
    auto db = Pool("tz", std::string(" options=-cTimeZone=") + c.zone);
    platform::time::Time back;
    auto s = db->QueryRow(Context::Background(), "SELECT $1::timestamptz", {*t}).Scan(&back);
    ASSERT_TRUE(s) << s.error().Text();
    // Equality compares the instant and ignores the offset, so the offset needs its own check
    // through Format.
    EXPECT_EQ(back, *t) << c.zone;  // the same instant
    EXPECT_EQ(back.Format(), c.want) << c.zone;
  }
}

}  // namespace
