/*
 * Routes each statement of a database handle to the place its context calls for: the pipeline the
 * context carries, the open transaction's connection, or a connection borrowed from the pool.
 * PipelineOf and TxOf make that choice by looking at the context's scope. Pooled work goes through
 * a Lease, which hands the connection back on every way out. Results are read whole before that,
 * so the returned rows need no connection. The pool is the state the handle's calls share, and
 * limits and timeouts are passed straight to it.
 */
#include "platform/pg/db.h"

#include <libpq-fe.h>

#include <cctype>
#include <exception>

#include "platform/pg/pool.h"
#include "platform/pg/wait.h"

namespace platform::pg {

using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

namespace {

// Whether `sql` is a read that may be sent twice: its first word is SELECT.
bool IsRead(std::string_view sql) {
  // Opening parentheses are skipped too, so "(SELECT 1) UNION ..." counts as a read. A text that
  // begins with WITH or with an SQL comment does not, and is merely never repeated.
  const std::size_t start = sql.find_first_not_of(" \t\r\n(");
  if (start == std::string_view::npos || sql.size() - start < 6) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    // Setting bit 0x20 folds ASCII capitals to small letters: 'S' (0x53) becomes 's' (0x73).
    if ((sql[start + i] | 0x20) != "select"[i]) return false;
  }
  // The word must end here: "SELECT 1" and "SELECT*" pass, "SELECTED" does not. The cast is needed
  // because isalnum is undefined for negative char values.
  return sql.size() - start == 6 || !std::isalnum(static_cast<unsigned char>(sql[start + 6]));
}

// A pooled connection for one call; given back however the call ends. A connection left
// by an exception (a coroutine unwound mid-statement) may be mid-protocol and is dropped;
// one whose statement a cancelled caller left running is cleaned by the pool first.
struct Lease {
  detail::Pool& pool;
  std::unique_ptr<detail::Conn> conn;
  ~Lease() {
    // conn is null once Begin has moved it into a Tx; then nothing is given back here.
    if (conn) pool.Put(std::move(conn), std::uncaught_exceptions() > 0);
  }
};

}  // namespace

DB::DB(std::string conninfo) : pool_(std::make_unique<detail::Pool>(std::move(conninfo))) {}

// Defined here, where Pool is a complete type; the header only declares it, and unique_ptr cannot
// delete an incomplete type.
DB::~DB() = default;

Result<std::shared_ptr<DB>> DB::Open(std::string_view driver, std::string_view conninfo) {
  if (driver != "postgres") {
    return Fail("sql: unknown driver " + platform::error::Quote(driver));
  }
  // libpq needs a terminated string, which a string_view does not promise.
  std::string text(conninfo);
  char* message = nullptr;
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &message);
  if (options == nullptr) {
    std::string reason = message ? message : "out of memory";
    // libpq allocated the message, so it is copied into reason first and then released with
    // libpq's own function.
    PQfreemem(message);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    return Fail("pg: " + reason);
  }
  PQconninfoFree(options);
  return std::shared_ptr<DB>(new DB(std::move(text)));
}

void DB::SetMaxOpenConns(int n) {
  pool_->SetMaxOpenConns(n);
}
void DB::SetMaxIdleConns(int n) {
  pool_->SetMaxIdleConns(n);
}
void DB::SetConnMaxLifetime(std::chrono::nanoseconds d) {
  pool_->SetConnMaxLifetime(d);
}
void DB::SetConnMaxIdleTime(std::chrono::nanoseconds d) {
  pool_->SetConnMaxIdleTime(d);
}
void DB::SetWaitTimeout(std::chrono::nanoseconds d) {
  pool_->SetWaitTimeout(d);
}
void DB::SetConnectTimeout(std::chrono::nanoseconds d) {
  pool_->SetConnectTimeout(d);
}
void DB::SetStatementTimeout(std::chrono::milliseconds d) {
  pool_->SetStatementTimeout(d);
}
void DB::SetTimeZone(std::string zone) {
  pool_->SetTimeZone(std::move(zone));
}
void DB::SetAgeingClock(AgeingClock now) {
  pool_->SetAgeingClock(std::move(now));
}

Stats DB::GetStats() const {
  return pool_->GetStats();
}

void DB::Close() {
  pool_->Close();
}

// Three outcomes: an error, a null pointer for "no transaction here", or the live transaction.
// Callers must test the result before the pointer.
Result<const Tx*> DB::TxOf(const platform::async::Context& ctx) const {
  const platform::async::Scope* scope = ctx.GetScope();
  if (scope == nullptr) return nullptr;
  const Tx* tx = dynamic_cast<const Tx*>(scope);
  if (tx == nullptr) return nullptr;  // another module's scope
  if (tx->PoolOf() != pool_.get()) {
    return Fail("pg: the context carries a transaction of another database handle");
  }
  // Failing here keeps a statement meant for the finished transaction from running on a pooled
  // connection, outside it.
  if (tx->Conn() == nullptr) return Fail("pg: transaction already finished");
  return tx;
}

Pipeline* DB::PipelineOf(const platform::async::Context& ctx) const {
  const platform::async::Scope* scope = ctx.GetScope();
  const auto* pipeline = scope ? dynamic_cast<const Pipeline*>(scope) : nullptr;
  // Another handle's pipeline counts as none, whereas TxOf reports another handle's transaction as
  // an error.
  if (pipeline == nullptr || pipeline->PoolOf() != pool_.get()) return nullptr;
  // The context only points at the pipeline; its owner, the caller, uses it as its own.
  return const_cast<Pipeline*>(pipeline);
}

std::unique_ptr<Pipeline> DB::BeginPipeline(const platform::async::Context& ctx) const {
  return std::unique_ptr<Pipeline>(new Pipeline(*pool_, ctx));
}

Pending DB::Start(const platform::async::Context& ctx, std::string_view sql,
                  std::span<const Arg> args) const {
  if (Pipeline* pipeline = PipelineOf(ctx)) return Pending(*pipeline, pipeline->Add(sql, args));
  return Pending(Query(ctx, sql, args));
}

Status DB::Ping(const platform::async::Context& ctx) const {
  auto tx = TxOf(ctx);
  if (!tx) return Fail(tx.error());
  if (*tx) return (*tx)->Conn()->Ping(ctx);
  auto conn = pool_->Get(ctx);
  if (!conn) return Fail(conn.error());
  Lease lease{*pool_, std::move(*conn)};
  return lease.conn->Ping(ctx);
}

Result<std::unique_ptr<Tx>> DB::Begin(const platform::async::Context& ctx) const {
  // Refuses both when TxOf failed and when it found a transaction; only a null pointer lets Begin
  // go on.
  if (auto inside = TxOf(ctx); !inside || *inside) {
    return Fail(inside ? platform::error::Error("pg: a transaction is open already")
                       : inside.error());
  }
  auto conn = pool_->Get(ctx);
  if (!conn) return Fail(conn.error());
  Lease lease{*pool_, std::move(*conn)};
  // If BEGIN fails, the lease still owns the connection and returns it to the pool.
  if (auto tag = lease.conn->Simple(ctx, "BEGIN"); !tag) return Fail(tag.error());
  return std::unique_ptr<Tx>(new Tx(*pool_, std::move(lease.conn), ctx));
}

Result<Rows> DB::Query(const platform::async::Context& ctx, std::string_view sql,
                       std::span<const Arg> args) const {
  // Queued and awaited at once, so the caller gets its rows as it would outside a pipeline.
  if (Pipeline* pipeline = PipelineOf(ctx))
    return Pending(*pipeline, pipeline->Add(sql, args)).Get();
  return Run(ctx, sql, args, Format::kText);
}

Result<Rows> DB::Run(const platform::async::Context& ctx, std::string_view sql,
                     std::span<const Arg> args, Format format) const {
  if (PipelineOf(ctx) != nullptr) return Fail("pg: binary results are not read in a pipeline");
  auto tx = TxOf(ctx);
  if (!tx) return Fail(tx.error());
  if (*tx) {
    // No second attempt inside a transaction: the earlier statements' work is lost with the
    // connection, so repeating this one alone would not restore it.
    auto result = (*tx)->Conn()->Query(ctx, sql, args, format);
    if (!result) return Fail(result.error());
    return Rows(std::move(*result));
  }
  auto rows = QueryPooled(ctx, sql, args, format, false);
  // A read whose connection was killed under it (its backend ended) is sent once more, on a
  // connection opened for it: reading twice changes nothing.
  if (!rows && IsRead(sql) && ConnectionKilled(rows.error()) && !detail::IsCancelled(ctx)) {
    // An idle connection may have been killed by the same event, hence fresh. This happens once; a
    // second failure goes to the caller.
    rows = QueryPooled(ctx, sql, args, format, true);
  }
  return rows;
}

Result<Rows> DB::QueryPooled(const platform::async::Context& ctx, std::string_view sql,
                             std::span<const Arg> args, Format format, bool fresh) const {
  // Given to the pool so that the statement can already be sent when the connection is handed
  // over. The Query below must therefore get the same text, arguments and format.
  const detail::Statement statement{sql, args, format};
  auto conn = pool_->Get(ctx, &statement, fresh);
  if (!conn) return Fail(conn.error());
  Lease lease{*pool_, std::move(*conn)};
  auto result = lease.conn->Query(ctx, sql, args, format);
  if (!result) return Fail(result.error());
  return Rows(std::move(*result));
}

Status DB::Exec(const platform::async::Context& ctx, std::string_view sql,
                std::span<const Arg> args) const {
  if (PipelineOf(ctx) != nullptr) {
    if (auto rows = Query(ctx, sql, args); !rows) return Fail(rows.error());
    return {};
  }
  auto tx = TxOf(ctx);
  if (!tx) return Fail(tx.error());
  if (*tx) {
    if (auto result = (*tx)->Conn()->Query(ctx, sql, args); !result) return Fail(result.error());
    return {};
  }
  // Unlike Query, a lost connection is reported without a second attempt, even for a SELECT.
  const detail::Statement statement{sql, args};
  auto conn = pool_->Get(ctx, &statement);
  if (!conn) return Fail(conn.error());
  Lease lease{*pool_, std::move(*conn)};
  auto result = lease.conn->Query(ctx, sql, args);
  if (!result) return Fail(result.error());
  return {};
}

}  // namespace platform::pg
