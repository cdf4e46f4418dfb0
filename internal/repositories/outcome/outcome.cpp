#include "internal/repositories/outcome/outcome.h"

#include "platform/pg/errors.h"

namespace blog::repositories {

namespace {

// The reference of article_tag.tag_id to tag.id (db/migrations/001_initial.sql), by the name
// PostgreSQL gives it.
constexpr std::string_view kTagReference = "article_tag_tag_id_fkey";

// The client's error as it came, with `detail` attached for callers to decide on.
template <typename Detail>
platform::error::Error With(const platform::error::Error& error, Detail detail) {
  return platform::error::Error::WithDetail(error.Text(), detail);
}

}  // namespace

platform::error::Error Outcome(const platform::error::Error& error, std::string_view url_index) {
  if (error == platform::pg::ErrNoRows) return interfaces::ErrNotFound();
  // A closed pool (the process is stopping) is as unavailable as a busy one.
  if (error == platform::pg::ErrPoolTimeout || error == platform::pg::ErrPoolClosed) {
    return interfaces::ErrUnavailable();
  }
  if (error == platform::pg::ErrCancelled) return interfaces::ErrCancelled();
  // Before the connection's failures: a COMMIT lost with its connection is this case.
  if (platform::error::Is(error, platform::pg::ErrCommitUnknown)) {
    return With(error, interfaces::CommitUnconfirmed{});
  }
  if (platform::pg::Unreachable(error)) return With(error, interfaces::DatabaseUnreachable{});
  if (platform::pg::SQLState(error) == platform::pg::sqlstate::kDiskFull) {
    return With(error, interfaces::DatabaseDiskFull{});
  }
  // Decided on the server's fields: the message text is the server's to word. A link to a
  // tag that is gone breaks the link table's reference to the tag table.
  if (const auto* server = platform::pg::ServerErrorOf(error);
      server != nullptr && server->sqlstate == platform::pg::sqlstate::kForeignKeyViolation &&
      server->constraint == kTagReference) {
    return interfaces::ErrTagGone();
  }
  if (const auto* server = platform::pg::ServerErrorOf(error);
      server != nullptr && !url_index.empty() &&
      server->sqlstate == platform::pg::sqlstate::kUniqueViolation &&
      server->constraint == url_index) {
    return interfaces::ErrURLTaken();
  }
  return error;
}

}  // namespace blog::repositories
