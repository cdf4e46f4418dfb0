/*
 * Classifies errors by the typed detail attached to them, not by their message. Both classifiers
 * look for a ConnectionFailure first and fall back on the SQLSTATE of a ServerError. Their
 * verdicts nest: a killed connection also counts as unreachable, but a silent server (kNoAnswer)
 * is unreachable without being killed.
 */
#include "platform/pg/errors.h"

namespace platform::pg {

const platform::error::Error ErrNoRows("sql: no rows in result set");
const platform::error::Error ErrPoolTimeout("pg: timed out waiting for a free connection");
const platform::error::Error ErrCancelled("pg: cancelled: the caller went away");
const platform::error::Error ErrPoolClosed("pg: the connection pool is closed");
const platform::error::Error ErrCommitUnknown("pg: the outcome of COMMIT is unknown");

const ServerError* ServerErrorOf(const platform::error::Error& error) {
  return platform::error::DetailOf<ServerError>(error);
}

bool IsConnectionFailure(const platform::error::Error& error) {
  return ConnectionFailureOf(error) != nullptr;
}

const ConnectionFailure* ConnectionFailureOf(const platform::error::Error& error) {
  return platform::error::DetailOf<ConnectionFailure>(error);
}

platform::error::Error AsConnectionFailure(const platform::error::Error& error,
                                           ConnectionFailure::Kind kind) {
  // Only the text is passed on; a ServerError in the input is not.
  return platform::error::Error::WithDetail(error.Text(), ConnectionFailure{kind});
}

std::string_view SQLState(const platform::error::Error& error) {
  const ServerError* server = ServerErrorOf(error);
  // The view borrows the detail's string and must not outlive it.
  return server ? std::string_view(server->sqlstate) : std::string_view();
}

bool Unreachable(const platform::error::Error& error) {
  if (IsConnectionFailure(error)) return true;
  const std::string_view state = SQLState(error);
  // The prefix is 57P, not 57, so a cancelled query (57014) stays out; 53300 is matched whole
  // because a full disk (53100) shares its class.
  return state.starts_with("08") || state.starts_with("57P") ||
         state == sqlstate::kTooManyConnections;
}

bool ConnectionKilled(const platform::error::Error& error) {
  if (const ConnectionFailure* failure = ConnectionFailureOf(error)) {
    return failure->kind == ConnectionFailure::Kind::kLost;
  }
  const std::string_view state = SQLState(error);
  // Matched whole: 57P03, refusing new connections, is unreachable but not killed.
  return state == sqlstate::kAdminShutdown || state == sqlstate::kCrashShutdown;
}

}  // namespace platform::pg
