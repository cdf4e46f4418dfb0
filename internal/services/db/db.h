#pragma once
// The database handle of the process: one pool of PostgreSQL connections, opened from the
// configuration and shared by the repositories; closed at the graceful stop through the
// database service (interfaces::Database) made on it.

#include <memory>
#include <string>
#include <string_view>

#include "internal/interfaces/database.h"
#include "internal/interfaces/env.h"
#include "platform/error/error.h"
#include "platform/pg/db.h"

namespace blog::services::db {

// Opens the handle from `env`: the connection string of ConnString, then each pool limit
// that is greater than 0 (DB_MAX_OPEN_CONNS, DB_MAX_IDLE_CONNS, DB_MAX_CONN_LIFETIME and
// DB_MAX_IDLE_CONN_LIFETIME in seconds), the statement time-out (DB_STATEMENT_TIMEOUT) and
// the sessions' time zone (TIMEZONE, when set),
// then a ping in the background context, which opens the first connection and waits as long
// as the system's connection attempt lasts; only then the bounds on opening a connection
// (DB_CONNECT_TIMEOUT) and on waiting for a free one (DB_POOL_WAIT_TIMEOUT). With no open
// limit (DB_MAX_OPEN_CONNS 0 or below) it logs kUnlimitedWarning once. Errors come back as
// the client gave them (a malformed string, a refused connection, a failed password check);
// on a failed ping the handle is simply dropped. Called once, at start-up, on the main
// thread.
platform::error::Result<std::shared_ptr<platform::pg::DB>> Init(
    const std::shared_ptr<const interfaces::Env>& env);

// The database service on the handle `db`: the readiness check (a background worker of its
// own, started here), the pool's figures and the close. Errors: the worker's, when the system
// refuses a thread. Called once, at start-up.
platform::error::Result<std::shared_ptr<interfaces::Database>> NewDatabase(
    std::shared_ptr<platform::pg::DB> db);

// The line logged at start when the pool has no open limit.
extern const std::string_view kUnlimitedWarning;

// "user=U password=P dbname=N host=H port=PORT sslmode=MODE", each setting inserted as
// written, unquoted: the keyword/value syntax applies to the settings as they stand (an
// empty password makes " dbname=N" the password's value). MODE is DB_SSLMODE ("disable"
// unless set).
std::string ConnString(const interfaces::Env& env);

}  // namespace blog::services::db
