#include "platform/pg/conn.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/pg/cancel.h"
#include "platform/pg/errors.h"
#include "platform/pg/keepalive.h"
#include "platform/pg/libpq_text.h"
#include "platform/pg/wait.h"

namespace platform::pg::detail {

using platform::error::Error;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

namespace {

Error ResultError(const PGresult* r) {
  const char* severity = PQresultErrorField(r, PG_DIAG_SEVERITY);
  const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  if (severity == nullptr || primary == nullptr) {
    return Error(OneLine(PQresultErrorMessage(r)));
  }
  std::string text = std::string(severity) + ": " + primary;
  if (code == nullptr) return Error(std::move(text));
  text += std::string(" (SQLSTATE ") + code + ")";
  const char* constraint = PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME);
  return Error::WithDetail(std::move(text), ServerError{code, constraint ? constraint : ""});
}

// Server notices (and the last words of a terminated backend) would go to stderr by default.
void IgnoreNotice(void*, const PGresult*) {}

// Without a bound on the server's silence, keep-alive still gives up on a vanished peer.
constexpr std::chrono::seconds kDeadPeerDefault{30};

bool Retryable(const Error& error) {
  const std::string_view state = SQLState(error);
  return state == sqlstate::kFeatureNotSupported || state == sqlstate::kInvalidStatementName;
}

}  // namespace

std::string BaseOptions(const std::string& conninfo) {
  std::string base;
  char* message = nullptr;
  if (PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &message)) {
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
      if (std::string_view(o->keyword) == "options" && o->val != nullptr) base = o->val;
    }
    PQconninfoFree(options);
  }
  PQfreemem(message);
  if (base.empty()) {
    // An explicit "options" makes libpq ignore PGOPTIONS, so it is carried over here.
    if (const char* env = std::getenv("PGOPTIONS")) base = env;
  }
  return base;
}

Conn::Conn(pg_conn* conn, std::chrono::milliseconds answer_within)
    : conn_(conn), answer_within_(answer_within) {
  created = returned = Clock::now();
}

Conn::~Conn() {
  watch_.Forget();
  PQfinish(conn_);
}

Error Conn::ConnError() const {
  Error error(OneLine(PQerrorMessage(conn_)));
  // A connection that broke says nothing about the statement: the way to the server failed.
  return PQstatus(conn_) == CONNECTION_BAD ? AsConnectionFailure(error) : error;
}

Result<std::unique_ptr<Conn>> Conn::Connect(const platform::async::Context& ctx,
                                            const ConnectParams& params) {
  auto conn = Open(ctx, params);
  // Whatever kept the session from starting, the server could not be reached; a caller who
  // went away meanwhile is told so instead.
  if (!conn && conn.error() != ErrCancelled) {
    return Fail(AsConnectionFailure(conn.error(), ConnectionFailure::Kind::kConnect));
  }
  return conn;
}

Result<std::unique_ptr<Conn>> Conn::Open(const platform::async::Context& ctx,
                                         const ConnectParams& params) {
  const KeepAlive alive =
      KeepAliveWithin(params.answer_within.count() > 0
                          ? std::chrono::ceil<std::chrono::seconds>(params.answer_within)
                          : kDeadPeerDefault);
  // The "dbname" entry is expanded as a whole connection string: it overrides the entries
  // before it (so client_encoding is only a default) and is overridden by those after it.
  const char* keys[] = {"client_encoding",  "dbname",           "options",
                        "keepalives",       "keepalives_idle",  "keepalives_interval",
                        "keepalives_count", "tcp_user_timeout", nullptr};
  const char* values[] = {"UTF8",
                          params.conninfo.c_str(),
                          params.options.c_str(),
                          "1",
                          alive.idle.c_str(),
                          alive.interval.c_str(),
                          alive.count.c_str(),
                          alive.user_timeout.c_str(),
                          nullptr};
  PGconn* raw = PQconnectStartParams(keys, values, 1);
  if (raw == nullptr) return Fail("pg: out of memory");
  std::unique_ptr<Conn> conn(new Conn(raw, params.answer_within));
  if (PQstatus(raw) == CONNECTION_BAD) return Fail(conn->ConnError());
  // libpq ignores connect_timeout when it is driven by PQconnectPoll: the bound is kept here.
  std::optional<Clock::time_point> deadline;
  if (params.timeout.count() > 0) deadline = Clock::now() + params.timeout;
  // The socket may change while libpq tries the addresses of a host in turn, so it is
  // looked up again before every wait.
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) return Fail(conn->ConnError());
    if (auto s = WaitSocket(ctx, PQsocket(raw),
                            state == PGRES_POLLING_READING ? Readiness::kRead : Readiness::kWrite,
                            deadline);
        !s) {
      if (s.error() == ErrDeadline) {
        return Fail("pg: connecting timed out after " + std::to_string(params.timeout.count()) +
                    " ms");
      }
      return Fail(s.error());
    }
    state = PQconnectPoll(raw);
  }
  PQsetNoticeReceiver(raw, IgnoreNotice, nullptr);
  if (PQsetnonblocking(raw, 1) != 0) return Fail(conn->ConnError());
  if (auto s = conn->SettleSession(ctx); !s) return Fail(s.error());
  conn->created = conn->returned = Clock::now();
  return conn;
}

// The scanner reads timestamps in the ISO output style. The startup options ask for it, but
// PGDATESTYLE in the environment is applied after them; the server reports both settings, so
// a SET is sent only when one is not what the client needs.
Status Conn::SettleSession(const platform::async::Context& ctx) {
  const char* date_style = PQparameterStatus(conn_, "DateStyle");
  const char* interval_style = PQparameterStatus(conn_, "IntervalStyle");
  std::string fix;
  if (date_style == nullptr || !std::string_view(date_style).starts_with("ISO")) {
    fix += "SET DateStyle TO ISO;";
  }
  if (interval_style == nullptr || std::string_view(interval_style) != "postgres") {
    fix += "SET IntervalStyle TO postgres;";
  }
  if (fix.empty()) return {};
  if (auto r = Simple(ctx, fix.c_str()); !r) return Fail(r.error());
  return {};
}

Status Conn::Await(const platform::async::Context& ctx, Readiness what) {
  std::optional<Clock::time_point> deadline;
  if (answer_within_.count() > 0) deadline = Clock::now() + answer_within_;
  auto waited = ctx.IsBackground() ? WaitSocket(ctx, PQsocket(conn_), what, deadline)
                                   : watch_.Wait(ctx, PQsocket(conn_), what, deadline);
  if (waited || waited.error() != ErrDeadline) return waited;
  // A server frozen or cut off answers nothing, and TCP may not notice for a long time: the
  // connection is given up, and the statement with it.
  broken_ = true;
  return Fail(AsConnectionFailure(Error("pg: no answer from the server within " +
                                        std::to_string(answer_within_.count()) + " ms"),
                                  ConnectionFailure::Kind::kNoAnswer));
}

Status Conn::Flush(const platform::async::Context& ctx) {
  for (;;) {
    const int r = PQflush(conn_);
    if (r == 0) return {};
    if (r < 0) {
      broken_ = true;
      return Fail(ConnError());
    }
    if (auto s = Await(ctx, Readiness::kWrite); !s) {
      broken_ = true;  // a statement half sent: the protocol state is unknown
      return s;
    }
  }
}

Result<ResultPtr> Conn::NextResult(const platform::async::Context& ctx) {
  while (PQisBusy(conn_)) {
    if (auto s = Await(ctx, Readiness::kRead); !s) {
      // A cancelled caller leaves the statement running; the pool has it cancelled on the
      // server and the rest of its result read (NeedsCleaning). Any other failure leaves
      // the protocol state unknown.
      if (s.error() != ErrCancelled) broken_ = true;
      return Fail(s.error());
    }
    if (!PQconsumeInput(conn_)) {
      broken_ = true;
      return Fail(ConnError());
    }
  }
  return ResultPtr(PQgetResult(conn_), PQclear);
}

Result<ResultPtr> Conn::Collect(const platform::async::Context& ctx) {
  ResultPtr last, failed;
  for (;;) {
    auto next = NextResult(ctx);
    if (!next) return Fail(next.error());
    if (!*next) break;
    ResultPtr result = std::move(*next);
    switch (PQresultStatus(result.get())) {
      case PGRES_COMMAND_OK:
      case PGRES_TUPLES_OK:
      case PGRES_EMPTY_QUERY:
        last = std::move(result);
        break;
      default:
        if (!failed) failed = std::move(result);
    }
  }
  if (failed) return Fail(ResultError(failed.get()));
  if (!last) {
    broken_ = true;
    return Fail(ConnError());
  }
  return last;
}

namespace {

// Each parameter as libpq takes it; the error is the one Query returns.
Status Bind(std::span<const Arg> args, BoundArgs& bound) {
  if (args.size() > 65535) return Fail("pg: too many parameters");
  bound.values.assign(args.size(), nullptr);
  bound.lengths.clear();
  bound.formats.clear();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].IsNull()) continue;
    const std::string& value = args[i].Text();
    if (args[i].IsBinary()) {
      if (value.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return Fail("pg: parameter $" + std::to_string(i + 1) + " is too long");
      }
      if (bound.formats.empty()) {
        bound.lengths.assign(args.size(), 0);
        bound.formats.assign(args.size(), 0);
      }
      bound.lengths[i] = static_cast<int>(value.size());
      bound.formats[i] = 1;
    } else if (value.find('\0') != std::string::npos) {
      // Text values go as C strings; a NUL inside would cut the text short without a word.
      return Fail("pg: parameter $" + std::to_string(i + 1) + " holds a NUL byte");
    }
    bound.values[i] = value.c_str();
  }
  return {};
}

}  // namespace

bool Conn::Send(Prepared::iterator it, const std::string& text, const BoundArgs& bound,
                Format format) {
  const int n = static_cast<int>(bound.values.size());
  const int* lengths = bound.lengths.empty() ? nullptr : bound.lengths.data();
  const int* formats = bound.formats.empty() ? nullptr : bound.formats.data();
  const int result_format = format == Format::kBinary ? 1 : 0;
  return it != prepared_.end()
             ? PQsendQueryPrepared(conn_, it->second.c_str(), n, bound.values.data(), lengths,
                                   formats, result_format)
             : PQsendQueryParams(conn_, text.c_str(), n, nullptr, bound.values.data(), lengths,
                                 formats, result_format);
}

Result<ResultPtr> Conn::Finish(const platform::async::Context& ctx, Prepared::iterator it) {
  auto result = Collect(ctx);
  // A prepared statement that the schema has outdated keeps failing, and one the session no
  // longer has cannot run at all: the text is prepared anew next time (the old name is never
  // reused, so the count of names stays bounded).
  if (!result && it != prepared_.end() && Retryable(result.error())) prepared_.erase(it);
  return result;
}

bool Conn::SendEarly(std::string_view sql, std::span<const Arg> args, Format format) {
  if (early_ || Bad()) return false;
  BoundArgs values;
  if (!Bind(args, values)) return false;  // Query reports it
  std::string text(sql);
  auto it = prepared_.find(text);
  // A text still to be prepared goes through Query's whole path.
  if (it == prepared_.end() && names_used_ < kMaxPrepared) return false;
  if (!Send(it, text, values, format)) return false;  // Query fails the same way
  early_ = true;
  early_it_ = it;
  // As Flush does, without waiting: whatever is left is sent by Query.
  early_flush_failed_ = PQflush(conn_) < 0;
  if (early_flush_failed_) broken_ = true;
  return true;
}

Result<ResultPtr> Conn::Query(const platform::async::Context& ctx, std::string_view sql,
                              std::span<const Arg> args, Format format) {
  // Nothing is sent for a caller that has gone (a statement sent early is left to the pool).
  if (!early_ && IsCancelled(ctx)) return Fail(ErrCancelled);
  bool ran_prepared = false;
  auto result = Run(ctx, sql, args, format, ran_prepared);
  // Once, and never inside a transaction: the failure has aborted it, so a second try could
  // only fail again.
  if (result || !ran_prepared || Bad() || InTransaction() || !Retryable(result.error())) {
    return result;
  }
  return Run(ctx, sql, args, format, ran_prepared);
}

Result<ResultPtr> Conn::Run(const platform::async::Context& ctx, std::string_view sql,
                            std::span<const Arg> args, Format format, bool& ran_prepared) {
  if (early_) {
    early_ = false;
    ran_prepared = early_it_ != prepared_.end();
    if (early_flush_failed_) return Fail(ConnError());
    if (auto s = Flush(ctx); !s) return Fail(s.error());
    return Finish(ctx, early_it_);
  }
  BoundArgs values;
  if (auto s = Bind(args, values); !s) return Fail(s.error());
  const int n = static_cast<int>(args.size());
  std::string text(sql);

  auto it = prepared_.find(text);
  if (it == prepared_.end() && names_used_ < kMaxPrepared) {
    std::string name = "s" + std::to_string(++names_used_);
    if (!PQsendPrepare(conn_, name.c_str(), text.c_str(), n, nullptr)) return Fail(ConnError());
    if (auto s = Flush(ctx); !s) return Fail(s.error());
    if (auto r = Collect(ctx); !r) return Fail(r.error());
    it = prepared_.emplace(text, std::move(name)).first;
  }
  ran_prepared = it != prepared_.end();
  if (!Send(it, text, values, format)) return Fail(ConnError());
  if (auto s = Flush(ctx); !s) return Fail(s.error());
  return Finish(ctx, it);
}

Result<std::string> Conn::Simple(const platform::async::Context& ctx, const char* sql) {
  if (IsCancelled(ctx)) return Fail(ErrCancelled);
  if (!PQsendQuery(conn_, sql)) return Fail(ConnError());
  if (auto s = Flush(ctx); !s) return Fail(s.error());
  auto r = Collect(ctx);
  if (!r) return Fail(r.error());
  return std::string(PQcmdStatus(r->get()));
}

Status Conn::Ping(const platform::async::Context& ctx) {
  if (auto r = Simple(ctx, ";"); !r) return Fail(r.error());
  return {};
}

Status Conn::EnterPipeline() {
  if (PQenterPipelineMode(conn_) != 1) return Fail(ConnError());
  return {};
}

Result<int> Conn::Queue(std::string_view sql, std::span<const Arg> args) {
  BoundArgs values;
  if (auto s = Bind(args, values); !s) return Fail(s.error());
  const int n = static_cast<int>(args.size());
  std::string text(sql);
  auto it = prepared_.find(text);
  int parts = 1;
  if (it == prepared_.end() && names_used_ < kMaxPrepared) {
    // Taken for prepared at once, so that the same text later in the pipeline uses it; a
    // preparation that fails is forgotten when its result is read.
    std::string name = "s" + std::to_string(++names_used_);
    if (!PQsendPrepare(conn_, name.c_str(), text.c_str(), n, nullptr)) {
      broken_ = true;
      return Fail(ConnError());
    }
    it = prepared_.emplace(text, std::move(name)).first;
    preparing_.push_back(text);
    parts = 2;
  }
  if (!Send(it, text, values, Format::kText)) {
    broken_ = true;
    return Fail(ConnError());
  }
  unsynced_ = true;
  return parts;
}

Status Conn::SendQueued(const platform::async::Context& ctx) {
  if (PQpipelineSync(conn_) != 1) {
    broken_ = true;
    return Fail(ConnError());
  }
  unsynced_ = false;
  ++syncs_pending_;
  return Flush(ctx);
}

Result<std::pair<Conn::Outcome, ResultPtr>> Conn::NextQueued(const platform::async::Context& ctx,
                                                             std::string_view sql, int parts,
                                                             std::optional<Error>* failure) {
  std::pair<Outcome, ResultPtr> got{Outcome::kDone, nullptr};
  for (int part = 0; part < parts; ++part) {
    const bool preparing = parts == 2 && part == 0;
    // One part's results end with a null result.
    for (;;) {
      auto next = NextResult(ctx);
      if (!next) return Fail(next.error());
      if (!*next) break;
      ResultPtr result = std::move(*next);
      const PGresult* r = result.get();
      switch (PQresultStatus(r)) {
        case PGRES_COMMAND_OK:
        case PGRES_TUPLES_OK:
        case PGRES_EMPTY_QUERY:
          if (!preparing && got.first == Outcome::kDone) got.second = std::move(result);
          break;
        case PGRES_PIPELINE_ABORTED:
          if (got.first == Outcome::kDone) got.first = Outcome::kAborted;
          break;
        default:
          if (got.first != Outcome::kFailed) {
            got.first = Outcome::kFailed;
            *failure = ResultError(r);
          }
      }
    }
    if (preparing) {
      // A text whose preparation did not go through (it failed, or was skipped) is prepared
      // anew next time.
      if (got.first != Outcome::kDone && !preparing_.empty()) prepared_.erase(preparing_.front());
      if (!preparing_.empty()) preparing_.erase(preparing_.begin());
    }
  }
  if (got.first == Outcome::kDone && !got.second) {
    broken_ = true;
    return Fail(ConnError());
  }
  if (got.first == Outcome::kFailed && parts == 1 && Retryable(**failure)) {
    if (auto it = prepared_.find(std::string(sql)); it != prepared_.end()) {
      prepared_.erase(it);
      got.first = Outcome::kRetry;
    }
  }
  return got;
}

Status Conn::NextSync(const platform::async::Context& ctx) {
  for (;;) {
    auto next = NextResult(ctx);
    if (!next) return Fail(next.error());
    if (!*next) continue;  // between statements; the sync point comes after them
    if (PQresultStatus(next->get()) == PGRES_PIPELINE_SYNC) {
      --syncs_pending_;
      return {};
    }
  }
}

Status Conn::ExitPipeline() {
  preparing_.clear();
  unsynced_ = false;
  syncs_pending_ = 0;
  if (PQexitPipelineMode(conn_) != 1) {
    broken_ = true;
    return Fail(ConnError());
  }
  return {};
}

bool Conn::Bad() const {
  return broken_ || PQstatus(conn_) != CONNECTION_OK;
}

bool Conn::InTransaction() const {
  const PGTransactionStatusType status = PQtransactionStatus(conn_);
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

bool Conn::NeedsCleaning() const {
  return early_ || PQtransactionStatus(conn_) == PQTRANS_ACTIVE || InTransaction() ||
         PQpipelineStatus(conn_) != PQ_PIPELINE_OFF;
}

bool Conn::AwaitBlocking(const CleanBound& bound, Readiness what) {
  return PollUntil(PQsocket(conn_), what, bound.deadline, bound.interrupt.Fd());
}

bool Conn::FlushBlocking(const CleanBound& bound) {
  for (int r = PQflush(conn_); r != 0; r = PQflush(conn_)) {
    if (r < 0 || !AwaitBlocking(bound, Readiness::kWrite)) return false;
  }
  return true;
}

bool Conn::DrainBlocking(const CleanBound& bound) {
  for (;;) {
    while (PQisBusy(conn_)) {
      if (!AwaitBlocking(bound, Readiness::kRead)) return false;
      if (!PQconsumeInput(conn_)) return false;
    }
    PGresult* r = PQgetResult(conn_);
    if (r == nullptr) return true;
    PQclear(r);
  }
}

bool Conn::RollbackBlocking(const CleanBound& bound) {
  if (!PQsendQuery(conn_, "ROLLBACK")) return false;
  return FlushBlocking(bound) && DrainBlocking(bound);
}

// A pipeline left by a cancelled caller: what was queued goes out with a sync point, the
// statement running is cancelled, and every result up to the last sync point is read.
bool Conn::CleanPipeline(const CleanBound& bound) {
  if (unsynced_) {
    if (PQpipelineSync(conn_) != 1) return false;
    unsynced_ = false;
    ++syncs_pending_;
  }
  if (!FlushBlocking(bound)) return false;
  if (CancelWithin(conn_, bound.deadline, bound.interrupt) == Cancel::kNoAnswer) return false;
  while (syncs_pending_ > 0) {
    while (PQisBusy(conn_)) {
      if (!AwaitBlocking(bound, Readiness::kRead)) return false;
      if (!PQconsumeInput(conn_)) return false;
    }
    PGresult* r = PQgetResult(conn_);
    if (r == nullptr) continue;
    if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) --syncs_pending_;
    PQclear(r);
  }
  // Whether the preparations still unread went through is not known: prepared anew if used.
  for (const std::string& text : preparing_) prepared_.erase(text);
  return ExitPipeline().has_value();
}

bool Conn::Clean(const CleanBound& bound) {
  if (Bad()) return false;
  if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF && !CleanPipeline(bound)) {
    broken_ = true;
    return false;
  }
  if (early_ || PQtransactionStatus(conn_) == PQTRANS_ACTIVE) {
    // What is left of the statement goes out first: only a statement that the server has
    // whole can be cancelled, and its result read to the end. A refused request changes
    // nothing: the statement then runs to its end, and the drain below waits for it until the
    // deadline. A server that does not even answer the request is gone: nothing to wait for.
    if (!FlushBlocking(bound) ||
        CancelWithin(conn_, bound.deadline, bound.interrupt) == Cancel::kNoAnswer) {
      broken_ = true;
      return false;
    }
    early_ = false;
    if (!DrainBlocking(bound)) {
      broken_ = true;
      return false;
    }
  }
  if (InTransaction() && !RollbackBlocking(bound)) {
    broken_ = true;
    return false;
  }
  return !Bad() && PQtransactionStatus(conn_) == PQTRANS_IDLE;
}

bool Conn::Healthy() {
  // An idle connection has nothing to read. If something is there, read it: a terminated
  // backend's message comes first and the end of stream after it, which marks the
  // connection bad. A few rounds are enough; anything else pending is harmless.
  for (int round = 0; round < 4 && !Bad() && Readable(PQsocket(conn_)); ++round) {
    if (!PQconsumeInput(conn_)) return false;
    PQisBusy(conn_);  // parses what arrived
    while (PGnotify* n = PQnotifies(conn_)) PQfreemem(n);
  }
  return !Bad();
}

int Conn::BackendPID() const {
  return PQbackendPID(conn_);
}

}  // namespace platform::pg::detail
