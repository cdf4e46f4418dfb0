#include "internal/repositories/outcome/outcome.h"

#include "platform/pg/errors.h"

namespace blog::repositories {

namespace {

// `outcome` with the client's text after it, still found by platform::error::Is.
platform::error::Error Because(const platform::error::Error& outcome,
                               const platform::error::Error& error) {
  return platform::error::Wrap("%w: " + error.Text(), outcome);
}

}  // namespace

platform::error::Error Outcome(const platform::error::Error& error, std::string_view url_index) {
  if (error == platform::pg::ErrNoRows) return interfaces::ErrNotFound();
  // Before the connection's failures: a COMMIT lost with its connection is this case.
  if (platform::error::Is(error, platform::pg::ErrCommitUnknown)) {
    return Because(interfaces::ErrCommitUnknown(), error);
  }
  if (platform::pg::Unreachable(error)) return Because(interfaces::ErrUnreachable(), error);
  if (platform::pg::SQLState(error) == platform::pg::sqlstate::kDiskFull) {
    return Because(interfaces::ErrNoSpace(), error);
  }
  // A closed pool (the process is stopping) is as unavailable as a busy one.
  if (error == platform::pg::ErrPoolTimeout || error == platform::pg::ErrPoolClosed) {
    return interfaces::ErrUnavailable();
  }
  if (error == platform::pg::ErrCancelled) return interfaces::ErrCancelled();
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
