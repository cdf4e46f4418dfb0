#pragma once
// The repositories' one translation of the database client's failures into the outcomes that
// internal/interfaces/outcomes.h names. Every other error passes unchanged.

#include <string_view>

#include "internal/interfaces/outcomes.h"
#include "platform/error/error.h"

namespace blog::repositories {

// The outcome for `error`: ErrNotFound() for the client's no-row error, ErrUnavailable() for
// a pool wait that ran out or a closed pool, ErrCancelled() for a cancelled call, ErrURLTaken()
// for a unique violation of `url_index` (the unique index on `url` of the table the statement
// writes; empty for statements that write no URL); ErrTagGone() for a link to a tag that is
// gone (the link table's reference to the tag table); the client's text with CommitUnconfirmed
// for a COMMIT whose answer was lost, with DatabaseUnreachable for a server that cannot be
// used (platform::pg::Unreachable: no connection, no answer, a broken connection, a server
// shutting down), with DatabaseDiskFull for a full disk; else `error` itself.
platform::error::Error Outcome(const platform::error::Error& error,
                               std::string_view url_index = {});

template <typename T>
platform::error::Result<T> Named(platform::error::Result<T> result,
                                 std::string_view url_index = {}) {
  if (result) return result;
  return platform::error::Fail(Outcome(result.error(), url_index));
}

inline platform::error::Status Named(platform::error::Status status,
                                     std::string_view url_index = {}) {
  if (status) return status;
  return platform::error::Fail(Outcome(status.error(), url_index));
}

}  // namespace blog::repositories
