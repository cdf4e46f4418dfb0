#pragma once
// Errors of the PostgreSQL client that callers decide on.
//
// Distinct values, compared with == (or found inside wrapped errors with error::Is):
//   ErrNoRows       a single-row read found no row
//   ErrPoolTimeout  no pooled connection became free within the pool's wait limit
//   ErrCancelled    the caller's coroutine was cancelled (its client went away) while it
//                   waited for a connection or for the server
//   ErrPoolClosed   the pool was closed (DB::Close) before or while the caller waited
//   ErrCommitUnknown  COMMIT was sent and its answer lost: committed or not, nobody knows
// An error that the server reported carries the server's fields as details (ServerError), so
// that callers decide on the SQLSTATE and the constraint, never on the message text. A failure
// to reach the server carries ConnectionFailure (IsConnectionFailure), its text as libpq gave
// it; Unreachable tells that and the server's own "not now" apart from a statement's failure.

#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace platform::pg {

// Text: "sql: no rows in result set".
extern const platform::error::Error ErrNoRows;
// Text: "pg: timed out waiting for a free connection".
extern const platform::error::Error ErrPoolTimeout;
// Text: "pg: cancelled: the caller went away".
extern const platform::error::Error ErrCancelled;
// Text: "pg: the connection pool is closed".
extern const platform::error::Error ErrPoolClosed;

// Text: "pg: the outcome of COMMIT is unknown". COMMIT was sent, but its answer never came
// (the connection was lost, no answer came in time, or the caller went away while it
// waited): the transaction may have been committed or not. Tx::Commit returns it wrapped
// with the reason; find it with error::Is.
extern const platform::error::Error ErrCommitUnknown;

// The fields of an error the server sent for a statement.
struct ServerError {
  std::string sqlstate;    // five characters, such as "23505"
  std::string constraint;  // the constraint an integrity violation names; empty otherwise
};

// The detail of an error whose cause is the way to the server, not a statement.
struct ConnectionFailure {
  enum class Kind {
    // Opening a connection failed: refused, no such host, the server turned the session down,
    // the connect time limit ran out.
    kConnect,
    // The server said nothing within the client's deadline (frozen, or cut off from us); the
    // connection is given up.
    kNoAnswer,
    // An open connection broke: the server went away under a statement, the link was reset.
    kLost,
  };
  Kind kind = Kind::kLost;
};

// Whether `error` (or an error it wraps) carries ConnectionFailure.
bool IsConnectionFailure(const platform::error::Error& error);
// Its ConnectionFailure; null for every other error.
const ConnectionFailure* ConnectionFailureOf(const platform::error::Error& error);

// `error`'s text with ConnectionFailure of `kind` attached (a new error).
platform::error::Error AsConnectionFailure(
    const platform::error::Error& error,
    ConnectionFailure::Kind kind = ConnectionFailure::Kind::kLost);

// The server's fields of `error` (or of an error it wraps); null for errors that did not come
// from the server: a lost connection, a time-out or cancellation of the client, a scan error.
const ServerError* ServerErrorOf(const platform::error::Error& error);

// The SQLSTATE of a server error; empty for every other error.
std::string_view SQLState(const platform::error::Error& error);

// Whether `error` says the server cannot be used right now rather than that a statement
// failed: a ConnectionFailure, or a server error of class 08 (connection exception), 57P
// (the server is shutting down, restarting after a crash or not accepting connections yet)
// or 53300 (too many connections).
bool Unreachable(const platform::error::Error& error);

// Whether `error` says the connection was killed under the call (its backend was terminated,
// the connection was reset or closed), as opposed to the server being silent or refusing a
// new connection: a statement that failed so may well succeed on a new connection at once.
bool ConnectionKilled(const platform::error::Error& error);

// The SQLSTATEs the client and its callers decide on.
namespace sqlstate {
inline constexpr std::string_view kUniqueViolation = "23505";
inline constexpr std::string_view kForeignKeyViolation = "23503";
inline constexpr std::string_view kQueryCanceled = "57014";  // statement_timeout, or a cancel
inline constexpr std::string_view kFeatureNotSupported =
    "0A000";  // "cached plan must not change result type"
inline constexpr std::string_view kInvalidStatementName = "26000";  // no such prepared statement
inline constexpr std::string_view kDiskFull = "53100";  // the server could not extend a file
inline constexpr std::string_view kTooManyConnections = "53300";
inline constexpr std::string_view kAdminShutdown = "57P01";  // pg_terminate_backend, a fast stop
inline constexpr std::string_view kCrashShutdown = "57P02";
}  // namespace sqlstate

}  // namespace platform::pg
