#pragma once
// Internal: one libpq connection (RAII) driven with libpq's asynchronous API, so that a
// coroutine caller suspends on the socket and a background caller blocks. Not thread-safe:
// the pool hands a connection to one caller at a time.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/async/context.h"
#include "platform/error/error.h"
#include "platform/pg/arg.h"
#include "platform/pg/cancel.h"
#include "platform/pg/wait.h"

struct pg_conn;    // libpq's PGconn
struct pg_result;  // libpq's PGresult

namespace platform::pg::detail {

using ResultPtr = std::shared_ptr<pg_result>;

// How new connections are opened: the caller's connection string and what the client adds.
struct ConnectParams {
  std::string conninfo;
  // Added to the startup packet's "options" after the connection string's own (or, without
  // them, PGOPTIONS): the session settings the client relies on, and statement_timeout.
  std::string options;
  std::chrono::milliseconds timeout{0};  // for the whole connection attempt; <= 0: none
  // The longest the server may stay silent while a statement waits for it (its running time
  // included); then the connection is given up. <= 0: no limit. Also the bound of the TCP
  // keep-alive probes and of unacknowledged data (keepalive.h); 30 s when there is none.
  std::chrono::milliseconds answer_within{0};
};

// The "options" value that ConnectParams::options is appended to: the connection string's own
// "options" if it has any, else the PGOPTIONS variable, else empty.
std::string BaseOptions(const std::string& conninfo);

// Statement parameters as libpq takes them.
struct BoundArgs {
  std::vector<const char*> values;  // nullptr for NULL
  std::vector<int> lengths;         // of binary values; empty when none is binary
  std::vector<int> formats;         // 1 for binary values; empty when none is binary
};

class Conn {
 public:
  // Opens a connection. The client encoding defaults to UTF8 (a setting in the connection
  // string wins); DateStyle ISO and IntervalStyle postgres are forced, also over PGDATESTYLE
  // (then with a SET once the connection is up); the session's time zone is left alone; TCP
  // keep-alive is on (keepalive.h). Errors carry libpq's text, or "pg: connecting timed out
  // after N ms", each with ConnectionFailure kConnect attached (errors.h); ErrCancelled.
  static platform::error::Result<std::unique_ptr<Conn>> Connect(const platform::async::Context& ctx,
                                                                const ConnectParams& params);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Runs one statement with bound parameters and returns its whole result. A statement text
  // is prepared on this connection the first time it runs here (up to kMaxPrepared texts;
  // later ones run unprepared); the server still sees exactly `sql`. A prepared statement
  // that the server no longer accepts (SQLSTATE 0A000 after a schema change, 26000 when its
  // session was reset) is prepared anew and run once more, unless a transaction is open
  // (the failure has aborted it). Server errors read "ERROR: <message> (SQLSTATE <code>)"
  // and carry ServerError details. A cancelled wait (ErrCancelled) leaves the statement
  // running on the server: see NeedsCleaning. A server silent for longer than answer_within
  // fails the call with "pg: no answer from the server within N ms" (ConnectionFailure
  // kNoAnswer) and leaves the connection Bad; a connection that breaks fails it with libpq's
  // text (ConnectionFailure kLost).
  // `format` is the format the result's columns come in (arg.h: Format).
  platform::error::Result<ResultPtr> Query(const platform::async::Context& ctx,
                                           std::string_view sql, std::span<const Arg> args,
                                           Format format = Format::kText);
  // Sends the statement of the next Query now, if that needs no wait and no preparing first:
  // the text is prepared here already (or runs unprepared) and the parameters are fine.
  // Returns whether it did; the next Query, which must be for the same statement, then
  // finishes it (sends what is left and reads the result). Used to hand a connection to a
  // waiting caller with its statement already on the way, while the caller's thread wakes up.
  bool SendEarly(std::string_view sql, std::span<const Arg> args, Format format);
  // Sends `sql` (";", "BEGIN", "COMMIT", ...) with the simple query protocol and returns the
  // command tag of its last result ("COMMIT", or "ROLLBACK" for a commit of a failed
  // transaction).
  platform::error::Result<std::string> Simple(const platform::async::Context& ctx, const char* sql);
  platform::error::Status Ping(const platform::async::Context& ctx);

  // Pipeline mode (libpq's): statements queued one after the other and sent together, their
  // results read back in order. While it is on, nothing but the calls below may be made.
  //
  // Enters pipeline mode. Errors: libpq's.
  platform::error::Status EnterPipeline();
  // Queues a statement, prepared first (in the same pipeline) when its text is new here, as
  // Query does; nothing is sent yet. Returns how many of the results to come are its own (2
  // when it is prepared first, else 1). Errors: a parameter Query would refuse (nothing is
  // queued), libpq's (the connection is bad then).
  platform::error::Result<int> Queue(std::string_view sql, std::span<const Arg> args);
  // Ends what was queued since the last sync with a sync point and sends it all.
  platform::error::Status SendQueued(const platform::async::Context& ctx);
  // How the results of one queued statement ended.
  enum class Outcome { kDone, kFailed, kAborted, kRetry };
  // Reads the `parts` results of the next queued statement `sql` (see Queue): kDone with its
  // last result; kFailed with the server's error in `failure` (also for a failed preparation,
  // whose text is then no longer taken for prepared); kAborted when an earlier failure since
  // the last sync point made the server skip it; kRetry when the server no longer accepts its
  // prepared form (as Query retries: the text is prepared anew next time). Errors: the wait's
  // (ErrCancelled) or a lost connection.
  platform::error::Result<std::pair<Outcome, ResultPtr>> NextQueued(
      const platform::async::Context& ctx, std::string_view sql, int parts,
      std::optional<platform::error::Error>* failure);
  // Reads the result of the next sync point.
  platform::error::Status NextSync(const platform::async::Context& ctx);
  // Leaves pipeline mode; everything sent must have been read. Errors: libpq's.
  platform::error::Status ExitPipeline();

  // The connection is lost, or a statement was left half sent: it must not be used again.
  bool Bad() const;
  // A statement is still running (its wait was cancelled), or a transaction is open: the
  // connection must be cleaned before anyone else may use it.
  bool NeedsCleaning() const;
  // Inside a transaction block (idle in it, or after a failed statement in it).
  bool InTransaction() const;
  // The limits of a blocking clean: its deadline, and the pool's interrupt that ends it at
  // once (the pool is closing).
  struct CleanBound {
    Clock::time_point deadline;
    const Interrupt& interrupt;
  };
  // Blocking, for the pool's helper thread: asks the server to cancel a running statement
  // (cancel.h: bounded like the rest), reads what is left of its result and rolls back an
  // open transaction, all within `bound`. Returns whether the connection is clean and usable
  // again; false also when the server did not answer the cancel request at all.
  bool Clean(const CleanBound& bound);
  // Without waiting, reads whatever the server sent while the connection sat idle (a
  // terminated backend's last message and end of stream) and reports whether it is usable.
  bool Healthy();
  int BackendPID() const;

  Clock::time_point created;    // when it was opened
  Clock::time_point returned;   // when it last went idle
  std::thread::id last_thread;  // the thread that gave it back

  static constexpr std::size_t kMaxPrepared = 256;

 private:
  using Prepared = std::unordered_map<std::string, std::string>;  // statement text -> name

  Conn(pg_conn* conn, std::chrono::milliseconds answer_within);
  platform::error::Status SettleSession(const platform::async::Context& ctx);
  platform::error::Result<ResultPtr> Run(const platform::async::Context& ctx, std::string_view sql,
                                         std::span<const Arg> args, Format format,
                                         bool& ran_prepared);
  bool Send(Prepared::iterator it, const std::string& text, const BoundArgs& bound, Format format);
  platform::error::Result<ResultPtr> Finish(const platform::async::Context& ctx,
                                            Prepared::iterator it);
  // Waits for the socket: in poll() in the background context, else on the coroutine's
  // io_context through the connection's lasting registration.
  platform::error::Status Await(const platform::async::Context& ctx, Readiness what);
  platform::error::Status Flush(const platform::async::Context& ctx);
  // The next result, read without blocking the thread; null at the end of a statement's
  // results. A failure other than the caller's cancellation marks the connection broken.
  platform::error::Result<ResultPtr> NextResult(const platform::async::Context& ctx);
  platform::error::Result<ResultPtr> Collect(const platform::async::Context& ctx);
  // Clean's steps: waits on the socket, the rest of a statement sent, every result of what
  // was sent, then the end of an open transaction.
  bool AwaitBlocking(const CleanBound& bound, Readiness what);
  bool FlushBlocking(const CleanBound& bound);
  bool DrainBlocking(const CleanBound& bound);
  bool RollbackBlocking(const CleanBound& bound);
  // libpq's last error text; with ConnectionFailure kLost attached when the connection is
  // broken.
  platform::error::Error ConnError() const;
  // Connect's steps, its errors as they came.
  static platform::error::Result<std::unique_ptr<Conn>> Open(const platform::async::Context& ctx,
                                                             const ConnectParams& params);

  pg_conn* conn_;
  const std::chrono::milliseconds answer_within_;
  Prepared prepared_;
  std::size_t names_used_ = 0;
  bool broken_ = false;  // a wait or read failed mid-statement
  SocketWatch watch_;    // forgotten before libpq closes the socket
  bool early_ = false;   // SendEarly sent a statement that Query has still to finish
  bool early_flush_failed_ = false;
  Prepared::iterator early_it_;
  // Texts whose preparation is queued in the pipeline and not yet read, in order.
  std::vector<std::string> preparing_;
  bool unsynced_ = false;  // statements queued since the last sync point
  int syncs_pending_ = 0;  // sync points sent whose result is not read yet
  bool CleanPipeline(const CleanBound& bound);
};

}  // namespace platform::pg::detail
