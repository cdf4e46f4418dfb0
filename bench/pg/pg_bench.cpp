// Round trips of one small query through the pool against bare libpq, on loopback.
//
//   pg_bench CONNINFO [SECONDS]
//
// Prints microseconds per query for one caller, and queries per second for 64 coroutines
// on a pool of 8 against 8 threads with a connection of their own. Never fails on speed.

#include <libpq-fe.h>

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

constexpr const char* kQuery = "SELECT $1::int8";

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "pg_bench: %s\n", what.c_str());
  std::exit(1);
}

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
  const std::string v = std::to_string(i);
  const char* values[] = {v.c_str()};
  PGresult* r = PQexecPrepared(c, "q", 1, values, nullptr, nullptr, 0);
  const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && std::atol(PQgetvalue(r, 0, 0)) == i;
  PQclear(r);
  return ok;
}

bool PoolQuery(const platform::pg::DB& db, const Context& ctx, long i) {
  std::int64_t got = 0;
  return db.QueryRow(ctx, kQuery, {std::int64_t{i}}).Scan(&got) && got == i;
}

// Runs `body` repeatedly for `seconds` and returns microseconds per call.
template <typename F>
double PerCall(double seconds, F body) {
  for (long i = 0; i < 200; ++i) body(i);  // warm up
  long n = 0;
  const auto start = Clock::now();
  Clock::duration elapsed{};
  while ((elapsed = Clock::now() - start) < std::chrono::duration<double>(seconds)) {
    for (int k = 0; k < 100; ++k, ++n) {
      if (!body(n)) Die("query failed");
    }
  }
  return Seconds(elapsed) * 1e6 / static_cast<double>(n);
}

// Queries per second of `threads` threads, each with its own blocking libpq connection.
double BareThroughput(const std::string& conninfo, int threads, double seconds) {
  std::atomic<long> total{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      PGconn* c = Connect(conninfo);
      long n = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        if (!BareQuery(c, n)) Die("query failed");
        ++n;
      }
      total += n;
      PQfinish(c);
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& w : workers) w.join();
  return static_cast<double>(total) / seconds;
}

// Queries per second of `coroutines` coroutines on `threads` io_contexts sharing one pool.
double PoolThroughput(const platform::pg::DB& db, int coroutines, int threads, double seconds) {
  std::atomic<long> total{0};
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts;
  for (int t = 0; t < threads; ++t) contexts.push_back(std::make_unique<boost::asio::io_context>());
  for (int i = 0; i < coroutines; ++i) {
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
          if (e) std::rethrow_exception(e);
        });
  }
  std::vector<std::thread> runners;
  for (auto& c : contexts) runners.emplace_back([&c] { c->run(); });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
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

  PGconn* bare = Connect(conninfo);
  const double bare_us = PerCall(seconds, [&](long i) { return BareQuery(bare, i); });
  PQfinish(bare);

  auto opened = platform::pg::DB::Open("postgres", conninfo);
  if (!opened) Die(opened.error().Text());
  const auto& db = **opened;
  const double pool_bg_us =
      PerCall(seconds, [&](long i) { return PoolQuery(db, Context::Background(), i); });

  double pool_co_us = 0;
  {
    boost::asio::io_context io;
    boost::asio::spawn(
        io,
        [&](boost::asio::yield_context yield) {
          const Context ctx = platform::async::FromYield(yield);
          pool_co_us = PerCall(seconds, [&](long i) { return PoolQuery(db, ctx, i); });
        },
        [](std::exception_ptr e) {
          if (e) std::rethrow_exception(e);
        });
    io.run();
  }

  std::printf("one caller, round trip of \"%s\" on loopback (us/query, lower is better)\n", kQuery);
  std::printf("  bare libpq, blocking, prepared   %8.1f\n", bare_us);
  std::printf("  pool, background context         %8.1f  (%+.1f %%)\n", pool_bg_us,
              (pool_bg_us / bare_us - 1) * 100);
  std::printf("  pool, one coroutine              %8.1f  (%+.1f %%)\n", pool_co_us,
              (pool_co_us / bare_us - 1) * 100);

  const int threads =
      std::max(1, std::min(8, static_cast<int>(std::thread::hardware_concurrency())));
  auto pooled = platform::pg::DB::Open("postgres", conninfo);
  if (!pooled) Die(pooled.error().Text());
  (*pooled)->SetMaxOpenConns(8);
  (*pooled)->SetMaxIdleConns(8);
  const double bare_qps = BareThroughput(conninfo, 8, seconds);
  const double pool_qps = PoolThroughput(**pooled, 64, threads, seconds);
  std::printf("8 connections (queries/s, higher is better)\n");
  std::printf("  bare libpq, 8 threads            %8.0f\n", bare_qps);
  std::printf("  pool of 8, 64 coroutines on %d io_context threads %8.0f  (%+.1f %%)\n", threads,
              pool_qps, (pool_qps / bare_qps - 1) * 100);
  // Where the time goes: the same pool without waiting (8 coroutines), and with every
  // coroutine on one thread (hand-overs stay on that thread).
  const double no_wait_qps = PoolThroughput(**pooled, 8, threads, seconds);
  const double one_thread_qps = PoolThroughput(**pooled, 64, 1, seconds);
  std::printf("  pool of 8, 8 coroutines on %d threads (nobody waits) %8.0f  (%+.1f %%)\n", threads,
              no_wait_qps, (no_wait_qps / bare_qps - 1) * 100);
  std::printf("  pool of 8, 64 coroutines on 1 thread %8.0f  (%+.1f %%)\n", one_thread_qps,
              (one_thread_qps / bare_qps - 1) * 100);
  const auto st = (*pooled)->GetStats();
  std::printf("  pool stats: open %d, waited %lld times\n", st.open,
              static_cast<long long>(st.wait_count));
  return 0;
}
