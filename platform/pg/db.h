#pragma once
// The PostgreSQL database handle: a pool of libpq connections to one database, safe for use
// from any number of threads and coroutines at once.
//
// Every operation takes the request context first. In a coroutine context nothing blocks
// the thread: connecting, sending, waiting for the result and waiting for a free connection
// all suspend the coroutine; in the background context they block. A statement runs on one
// pooled connection and its whole result is read before the connection goes back, so Rows
// never hold a connection. Parameters are always bound to $1, $2, ... and the statement text
// reaches the server unchanged (it may be prepared once per connection, under its own name).
// A context that carries a transaction of this handle (tx.h) runs the statement inside it;
// one that carries a pipeline of it (pipeline.h) sends it in the pipeline, after the
// statements started there before.
//
// When the coroutine of a context is cancelled (platform/async/yield.h), a wait for a free
// connection ends at once, and a statement that is running is cancelled on the server by the
// pool's helper thread; both calls fail with ErrCancelled. The connection is used again only
// once the server has finished with it; a server that does not answer the cancel request
// within 10 s has its connection closed instead.
//
// Sessions: DateStyle ISO and IntervalStyle postgres are forced when a connection opens (the
// scanner relies on them), over database and role settings and PGDATESTYLE alike; the client
// encoding is UTF8 unless the connection string names another. Points in time come back at
// the offset of the session's TimeZone at that instant: the zone SetTimeZone names, else the
// server's TimeZone setting (or the connection string's, or PGTZ's).
//
// Server errors read "ERROR: <message> (SQLSTATE <code>)" and carry the server's fields
// (errors.h: ServerErrorOf, SQLState); connection errors carry libpq's text on one line and
// ConnectionFailure (errors.h: Unreachable tells both from a statement's own failure). Every
// connection has TCP keep-alive on, with probes and a tcp_user_timeout that give a vanished
// peer up within about the statement limit and its margin (30 s without a limit).

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/async/context.h"
#include "platform/error/error.h"
#include "platform/pg/arg.h"
#include "platform/pg/errors.h"
#include "platform/pg/pipeline.h"
#include "platform/pg/rows.h"
#include "platform/pg/stats.h"
#include "platform/pg/tx.h"

namespace platform::pg {

namespace detail {
class Pool;
}

class DB {
 public:
  // Checks the keyword/value connection string without contacting the server. `driver`
  // must be "postgres". Errors: an unknown driver, libpq's text for a malformed string.
  static platform::error::Result<std::shared_ptr<DB>> Open(std::string_view driver,
                                                           std::string_view conninfo);
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // Limits. Open: n <= 0 means unlimited (the default); a positive limit below the idle
  // limit cuts the idle limit to it. Idle: default 2; n <= 0 keeps none; never above a
  // positive open limit. Lifetime / idle time: d <= 0 means none (the default); a
  // connection older, or idle longer, is closed instead of being handed out, and idle ones
  // are closed in the background as they expire.
  void SetMaxOpenConns(int n);
  void SetMaxIdleConns(int n);
  void SetConnMaxLifetime(std::chrono::nanoseconds d);
  void SetConnMaxIdleTime(std::chrono::nanoseconds d);
  // Bounds, each d <= 0 for none (the default). Wait: how long a caller waits for a free
  // connection at the open limit before it fails with ErrPoolTimeout. Connect: how long
  // opening a connection may take, all attempts included ("pg: connecting timed out after N
  // ms"). Statement: sent as statement_timeout (in whole milliseconds) by connections opened
  // afterwards; a statement that runs longer fails with the server's SQLSTATE 57014, and one
  // whose server says nothing for 2 s longer than that (frozen, or cut off from us) fails
  // with "pg: no answer from the server within N ms" and its connection is closed.
  void SetWaitTimeout(std::chrono::nanoseconds d);
  void SetConnectTimeout(std::chrono::nanoseconds d);
  void SetStatementTimeout(std::chrono::milliseconds d);
  // The sessions' TimeZone, sent like DateStyle by connections opened afterwards (an IANA
  // name such as "Europe/Moscow"; empty: the server's own). A name the server does not know
  // fails the connection with the server's error.
  void SetTimeZone(std::string zone);

  // The clock that connections age by (their lifetime and idle time), so that a test can let
  // an hour pass at once; the steady clock by default. Waits and their bounds always keep the
  // steady clock. Set it before the first use; `now` may be called from any thread, with the
  // pool's lock held, so it must be quick and take no lock of the caller's.
  using AgeingClock = std::function<std::chrono::steady_clock::time_point()>;
  void SetAgeingClock(AgeingClock now);

  // Takes (or opens) a connection, sends ";" and gives the connection back.
  platform::error::Status Ping(const platform::async::Context& ctx) const;

  // Takes a connection for a transaction of its own and sends BEGIN (tx.h). Errors: those of
  // taking a connection, and the server's.
  platform::error::Result<std::unique_ptr<Tx>> Begin(const platform::async::Context& ctx) const;

  // Runs a statement and returns its rows. Outside a transaction, a read (a statement whose
  // first word is SELECT) whose connection is killed under it (its backend ended: SQLSTATE
  // 57P01 or 57P02, or the connection broke) is sent once more on a connection opened for it,
  // so that ending a backend costs its reader nothing. A statement that writes but begins
  // with SELECT (a function that changes data) must therefore run inside a transaction.
  platform::error::Result<Rows> Query(const platform::async::Context& ctx, std::string_view sql,
                                      std::span<const Arg> args = {}) const;
  platform::error::Result<Rows> Query(const platform::async::Context& ctx, std::string_view sql,
                                      std::initializer_list<Arg> args) const {
    return Query(ctx, sql, std::span<const Arg>(args.begin(), args.size()));
  }

  // Runs a statement whose result comes in the binary format (arg.h: Format::kBinary), for
  // rows of bytes such as pictures: Scan gives a bytea or text column's bytes as they are
  // stored. Columns of other types must be cast to text in the statement. Not in a pipeline
  // (the call fails with "pg: binary results are not read in a pipeline"); otherwise as Query.
  platform::error::Result<Rows> QueryBinary(const platform::async::Context& ctx,
                                            std::string_view sql,
                                            std::initializer_list<Arg> args) const {
    return Run(ctx, sql, std::span<const Arg>(args.begin(), args.size()), Format::kBinary);
  }

  // Runs a statement for its first row; Row::Scan gives ErrNoRows when there is none.
  Row QueryRow(const platform::async::Context& ctx, std::string_view sql,
               std::span<const Arg> args = {}) const {
    return Row(Query(ctx, sql, args));
  }
  Row QueryRow(const platform::async::Context& ctx, std::string_view sql,
               std::initializer_list<Arg> args) const {
    return Row(Query(ctx, sql, args));
  }

  // A pipeline for statements started through its Context() (pipeline.h). Takes no connection
  // until the first statement; cannot fail.
  std::unique_ptr<Pipeline> BeginPipeline(const platform::async::Context& ctx) const;
  // Starts a statement: queued in the pipeline `ctx` carries (sent with the others at the
  // next Get); elsewhere run at once, as Query runs it. The Pending gives Query's result.
  Pending Start(const platform::async::Context& ctx, std::string_view sql,
                std::span<const Arg> args = {}) const;
  Pending Start(const platform::async::Context& ctx, std::string_view sql,
                std::initializer_list<Arg> args) const {
    return Start(ctx, sql, std::span<const Arg>(args.begin(), args.size()));
  }

  // Runs a statement for its effect; the count of affected rows is not reported.
  platform::error::Status Exec(const platform::async::Context& ctx, std::string_view sql,
                               std::span<const Arg> args = {}) const;
  platform::error::Status Exec(const platform::async::Context& ctx, std::string_view sql,
                               std::initializer_list<Arg> args) const {
    return Exec(ctx, sql, std::span<const Arg>(args.begin(), args.size()));
  }

  Stats GetStats() const;

  // Closes the pool for good: idle connections are closed with a proper Terminate, callers
  // waiting for a connection fail with ErrPoolClosed, the pool's helper threads are stopped,
  // and every later call fails at once with ErrPoolClosed. Statements running meanwhile
  // finish; their connections are closed as they come back. A connection being cleaned (a
  // cancelled caller's statement) is closed at once. Nothing here waits on the server, so it
  // returns promptly even while the server is frozen. For the process's stop: any thread that
  // is not serving a coroutine of its own; idempotent.
  void Close();

 private:
  explicit DB(std::string conninfo);
  // Query and QueryBinary outside a pipeline.
  platform::error::Result<Rows> Run(const platform::async::Context& ctx, std::string_view sql,
                                    std::span<const Arg> args, Format format) const;
  // The transaction `ctx` runs in, if it carries one; an error for another handle's.
  platform::error::Result<const Tx*> TxOf(const platform::async::Context& ctx) const;
  // Query on a pooled connection of its own (`fresh`: not an idle one), its result in `format`.
  platform::error::Result<Rows> QueryPooled(const platform::async::Context& ctx,
                                            std::string_view sql, std::span<const Arg> args,
                                            Format format, bool fresh) const;
  // The pipeline `ctx` carries, if it is one of this handle's.
  Pipeline* PipelineOf(const platform::async::Context& ctx) const;
  std::unique_ptr<detail::Pool> pool_;
};

}  // namespace platform::pg
