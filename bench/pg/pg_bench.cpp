// Round trips of one small query through the pool against bare libpq, on loopback.
//
//   pg_bench CONNINFO [SECONDS]
//
// Prints microseconds per query for one caller, and queries per second for 64 coroutines
// on a pool of 8 against 8 threads with a connection of their own. Never fails on speed.

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/spawn.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/async/yield.h"
#include "platform/pg/db.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::async::Context;

// Compares the cost of one tiny query sent through the connection pool with the same query sent by
// bare libpq. PerCall gives the time per query for a single caller, while BareThroughput and
// PoolThroughput count the queries finished by many callers until a stop flag is set. The main
// function interleaves all variants over several rounds and prints medians relative to the bare
// figures. Each query checks that its own number came back, and a failed one ends the process.
constexpr const char* kQuery = "SELECT $1::int8";

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "pg_bench: %s\n", what.c_str());
  std::exit(1);
}

// Prepares the statement under the name "q", which BareQuery relies on. A prepared statement
// belongs to its session, so every connection has to come through here. The caller owns the
// connection and closes it with PQfinish.
PGconn* Connect(const std::string& conninfo) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) Die(PQerrorMessage(c));
  PGresult* r = PQprepare(c, "q", kQuery, 1, nullptr);
  if (PQresultStatus(r) != PGRES_COMMAND_OK) Die(PQresultErrorMessage(r));
  PQclear(r);
  return c;
}

// One query with bare libpq: a prepared statement, one text parameter, the value read back.
bool BareQuery(PGconn* c, long i) {
  // The values array holds only a pointer into this string, so the string must live until the call
  // returns.
  const std::string v = std::to_string(i);
  const char* values[] = {v.c_str()};
  // Null lengths and formats mean text parameters, and the final 0 asks for a text result, which
  // is why atol can read it.
  PGresult* r = PQexecPrepared(c, "q", 1, values, nullptr, nullptr, 0);
  // The status is tested first, so the value is read only from a result that has rows.
  const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && std::atol(PQgetvalue(r, 0, 0)) == i;
  PQclear(r);
  return ok;
}

bool PoolQuery(const platform::pg::DB& db, const Context& ctx, long i) {
  std::int64_t got = 0;
  // The comparison runs only after a successful Scan, so got is never judged on a failed query.
  return db.QueryRow(ctx, kQuery, {std::int64_t{i}}).Scan(&got) && got == i;
}

// Runs `body` repeatedly for `seconds` and returns microseconds per call.
template <typename F>
double PerCall(double seconds, F body) {
  // Results are ignored here; a broken query is caught by the measured loop.
  for (long i = 0; i < 200; ++i) body(i);  // warm up
  long n = 0;
  const auto start = Clock::now();
  Clock::duration elapsed{};
  // The clock is read once per 100 calls to keep its cost out of the figure. The run may overshoot
  // the requested time, but the division uses the time really elapsed: 5,000 calls in 0.5 s give
  // 100 us.
  while ((elapsed = Clock::now() - start) < std::chrono::duration<double>(seconds)) {
    for (int k = 0; k < 100; ++k, ++n) {
      if (!body(n)) Die("query failed");
    }
  }
  return Seconds(elapsed) * 1e6 / static_cast<double>(n);
}

// Queries per second of `threads` threads, each with its own blocking libpq connection
// (opened before the clock starts).
double BareThroughput(const std::string& conninfo, int threads, double seconds) {
  std::atomic<long> total{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      PGconn* c = Connect(conninfo);
      ++ready;
      while (!go.load()) std::this_thread::yield();
      // Counted locally and added to the total once, so the threads do not contend for a shared
      // atomic on every query.
      long n = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        if (!BareQuery(c, n)) Die("query failed");
        ++n;
      }
      total += n;
      PQfinish(c);
    });
  }
  while (ready.load() < threads) std::this_thread::yield();
  // Released only after every worker has reported its connection, which keeps connecting out of
  // the measured time.
  go = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  // Joining comes before reading the total, since each worker adds its count only after it sees
  // stop.
  for (auto& w : workers) w.join();
  return static_cast<double>(total) / seconds;
}

// Queries per second of `coroutines` coroutines on `threads` io_contexts sharing one pool.
double PoolThroughput(const platform::pg::DB& db, int coroutines, int threads, double seconds) {
  std::atomic<long> total{0};
  std::atomic<bool> stop{false};
  // Held by pointer because an io_context can be neither copied nor moved.
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts;
  for (int t = 0; t < threads; ++t) contexts.push_back(std::make_unique<boost::asio::io_context>());
  for (int i = 0; i < coroutines; ++i) {
    // Coroutines are dealt out in turn: 64 on 8 contexts makes 8 for each. They only get queued
    // here and start when a runner calls run().
    boost::asio::spawn(
        *contexts[static_cast<std::size_t>(i % threads)],
        [&](boost::asio::yield_context yield) {
          const Context ctx = platform::async::FromYield(yield);
          long n = 0;
          while (!stop.load(std::memory_order_relaxed)) {
            if (!PoolQuery(db, ctx, n)) Die("query failed");
            ++n;
          }
          total += n;
        },
        [](std::exception_ptr e) {
          // Passes the exception on out of run() instead of losing it; in a runner thread nothing
          // catches it, so the process terminates.
          if (e) std::rethrow_exception(e);
        });
  }
  std::vector<std::thread> runners;
  for (auto& c : contexts) runners.emplace_back([&c] { c->run(); });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  // run() returns once the coroutines of its context have finished, so after the joins the total
  // is complete and the locals captured by reference are no longer in use.
  for (auto& r : runners) r.join();
  return static_cast<double>(total) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Die("usage: pg_bench CONNINFO [SECONDS]");
  const std::string conninfo = argv[1];
  const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  if (argc > 3) {  // a single figure, for profiling: pg_bench CONNINFO SECONDS COROUTINES THREADS
    auto db = platform::pg::DB::Open("postgres", conninfo);
    if (!db) Die(db.error().Text());
    (*db)->SetMaxOpenConns(8);
    (*db)->SetMaxIdleConns(8);
    const int coroutines = std::atoi(argv[3]);
    const int threads = argc > 4 ? std::atoi(argv[4]) : 1;
    std::printf("pool of 8, %d coroutines on %d threads: %.0f queries/s\n", coroutines, threads,
                PoolThroughput(**db, coroutines, threads, seconds));
    return 0;
  }

  // The machine may be busy with other work: every figure is the median of several short
  // rounds, and the rounds of the variants alternate so that they share the same conditions.
  constexpr int kRounds = 7;
  const double slice = seconds / kRounds;
  const int threads =
      std::max(1, std::min(8, static_cast<int>(std::thread::hardware_concurrency())));

  PGconn* bare = Connect(conninfo);
  auto opened = platform::pg::DB::Open("postgres", conninfo);
  if (!opened) Die(opened.error().Text());
  const auto& db = **opened;
  auto pooled = platform::pg::DB::Open("postgres", conninfo);
  if (!pooled) Die(pooled.error().Text());
  (*pooled)->SetMaxOpenConns(8);
  (*pooled)->SetMaxIdleConns(8);
  PoolThroughput(**pooled, 8, threads, 0.2);  // opens the 8 connections
  // The same pool with a statement limit, as the server runs it (DB_STATEMENT_TIMEOUT's
  // default): every wait on the server then carries the client's own deadline too.
  auto limited = platform::pg::DB::Open("postgres", conninfo);
  if (!limited) Die(limited.error().Text());
  (*limited)->SetMaxOpenConns(8);
  (*limited)->SetMaxIdleConns(8);
  (*limited)->SetStatementTimeout(std::chrono::seconds(10));
  PoolThroughput(**limited, 8, threads, 0.2);

  auto coroutine_us = [&] {
    double us = 0;
    boost::asio::io_context io;
    boost::asio::spawn(
        io,
        [&](boost::asio::yield_context yield) {
          const Context ctx = platform::async::FromYield(yield);
          us = PerCall(slice, [&](long i) { return PoolQuery(db, ctx, i); });
        },
        [](std::exception_ptr e) {
          if (e) std::rethrow_exception(e);
        });
    io.run();
    return us;
  };
  enum {
    kBare,
    kPoolBackground,
    kPoolCoroutine,
    kBare8,
    kPool64,
    kPool64Limited,
    kPool8,
    kPool64One,
    kCount
  };
  std::vector<double> runs[kCount];
  for (int r = 0; r < kRounds; ++r) {
    runs[kBare].push_back(PerCall(slice, [&](long i) { return BareQuery(bare, i); }));
    runs[kPoolBackground].push_back(
        PerCall(slice, [&](long i) { return PoolQuery(db, Context::Background(), i); }));
    runs[kPoolCoroutine].push_back(coroutine_us());
    runs[kBare8].push_back(BareThroughput(conninfo, 8, slice));
    runs[kPool64].push_back(PoolThroughput(**pooled, 64, threads, slice));
    runs[kPool64Limited].push_back(PoolThroughput(**limited, 64, threads, slice));
    runs[kPool8].push_back(PoolThroughput(**pooled, 8, threads, slice));
    runs[kPool64One].push_back(PoolThroughput(**pooled, 64, 1, slice));
  }
  PQfinish(bare);
  auto median = [&](int k) {
    auto v = runs[k];
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double bare_us = median(kBare), bare_qps = median(kBare8);
  auto slower = [](double us, double base) { return (us / base - 1) * 100; };
  auto fewer = [](double qps, double base) { return (1 - qps / base) * 100; };

  std::printf("one caller, round trip of \"%s\" on loopback (us/query, median of %d rounds)\n",
              kQuery, kRounds);
  std::printf("  bare libpq, blocking, prepared            %8.1f\n", bare_us);
  std::printf("  pool, background context                  %8.1f  (%+.1f %% time)\n",
              median(kPoolBackground), slower(median(kPoolBackground), bare_us));
  std::printf("  pool, one coroutine                       %8.1f  (%+.1f %% time)\n",
              median(kPoolCoroutine), slower(median(kPoolCoroutine), bare_us));
  std::printf("8 connections (queries/s, median of %d rounds)\n", kRounds);
  std::printf("  bare libpq, 8 threads, 8 connections      %8.0f\n", bare_qps);
  std::printf("  pool of 8, 64 coroutines on %d threads     %8.0f  (%.1f %% fewer)\n", threads,
              median(kPool64), fewer(median(kPool64), bare_qps));
  std::printf("  the same, statement limit 10 s            %8.0f  (%.1f %% fewer than without)\n",
              median(kPool64Limited), fewer(median(kPool64Limited), median(kPool64)));
  std::printf("  pool of 8, 8 coroutines on %d threads      %8.0f  (%.1f %% fewer; nobody waits)\n",
              threads, median(kPool8), fewer(median(kPool8), bare_qps));
  std::printf("  pool of 8, 64 coroutines on 1 thread      %8.0f  (%.1f %% fewer)\n",
              median(kPool64One), fewer(median(kPool64One), bare_qps));
  return 0;
}
