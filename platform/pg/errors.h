#pragma once
// Errors of the PostgreSQL client that callers decide on.
//
// Distinct values, compared with == (or found inside wrapped errors with error::Is):
//   ErrNoRows       a single-row read found no row
//   ErrPoolTimeout  no pooled connection became free within the pool's wait limit
//   ErrCancelled    the caller's coroutine was cancelled (its client went away) while it
//                   waited for a connection or for the server
//   ErrPoolClosed   the pool was closed (DB::Close) before or while the caller waited
// An error that the server reported carries the server's fields as details (ServerError), so
// that callers decide on the SQLSTATE and the constraint, never on the message text. A failure
// to reach the server carries ConnectionFailure (IsConnectionFailure), its text as libpq gave it.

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

// The fields of an error the server sent for a statement.
struct ServerError {
  std::string sqlstate;    // five characters, such as "23505"
  std::string constraint;  // the constraint an integrity violation names; empty otherwise
};

// The detail of an error whose cause is the way to the server, not a statement: opening a
// connection failed (refused, no such host, the server turned the session down, the connect
// time limit ran out) or an open connection broke (the server went away under a statement).
struct ConnectionFailure {};

// Whether `error` (or an error it wraps) carries ConnectionFailure.
bool IsConnectionFailure(const platform::error::Error& error);

// `error`'s text with ConnectionFailure attached (a new error).
platform::error::Error AsConnectionFailure(const platform::error::Error& error);

// The server's fields of `error` (or of an error it wraps); null for errors that did not come
// from the server: a lost connection, a time-out or cancellation of the client, a scan error.
const ServerError* ServerErrorOf(const platform::error::Error& error);

// The SQLSTATE of a server error; empty for every other error.
std::string_view SQLState(const platform::error::Error& error);

// The SQLSTATEs the client and its callers decide on.
namespace sqlstate {
inline constexpr std::string_view kUniqueViolation = "23505";
inline constexpr std::string_view kQueryCanceled = "57014";  // statement_timeout, or a cancel
inline constexpr std::string_view kFeatureNotSupported =
    "0A000";  // "cached plan must not change result type"
inline constexpr std::string_view kInvalidStatementName = "26000";  // no such prepared statement
}  // namespace sqlstate

}  // namespace platform::pg
