#include "platform/pg/errors.h"

namespace platform::pg {

const platform::error::Error ErrNoRows("sql: no rows in result set");
const platform::error::Error ErrPoolTimeout("pg: timed out waiting for a free connection");
const platform::error::Error ErrCancelled("pg: cancelled: the caller went away");
const platform::error::Error ErrPoolClosed("pg: the connection pool is closed");

const ServerError* ServerErrorOf(const platform::error::Error& error) {
  return platform::error::DetailOf<ServerError>(error);
}

bool IsConnectionFailure(const platform::error::Error& error) {
  return platform::error::DetailOf<ConnectionFailure>(error) != nullptr;
}

platform::error::Error AsConnectionFailure(const platform::error::Error& error) {
  return platform::error::Error::WithDetail(error.Text(), ConnectionFailure{});
}

std::string_view SQLState(const platform::error::Error& error) {
  const ServerError* server = ServerErrorOf(error);
  return server ? std::string_view(server->sqlstate) : std::string_view();
}

}  // namespace platform::pg
