#include "internal/repositories/outcome/outcome.h"

#include "platform/pg/errors.h"

namespace blog::repositories {

platform::error::Error Outcome(const platform::error::Error& error, std::string_view url_index) {
  if (error == platform::pg::ErrNoRows) return interfaces::ErrNotFound();
  // A closed pool (the process is stopping) is as unavailable as a busy one.
  if (error == platform::pg::ErrPoolTimeout || error == platform::pg::ErrPoolClosed) {
    return interfaces::ErrUnavailable();
  }
  if (error == platform::pg::ErrCancelled) return interfaces::ErrCancelled();
  if (platform::pg::IsConnectionFailure(error)) {
    return platform::error::Error::WithDetail(error.Text(), interfaces::DatabaseUnreachable{});
  }
  // Decided on the server's fields: the message text is the server's to word.
  if (const auto* server = platform::pg::ServerErrorOf(error);
      server != nullptr && !url_index.empty() &&
      server->sqlstate == platform::pg::sqlstate::kUniqueViolation &&
      server->constraint == url_index) {
    return interfaces::ErrURLTaken();
  }
  return error;
}

}  // namespace blog::repositories
