#pragma once
// The outcomes of repository and transaction calls that callers decide on, named here so
// that no caller needs to know the database client. Each is one distinct error value that
// the repositories return itself (compare with ==, or find it with platform::error::Is);
// every other failure comes back as the client gave it.
//
//   auto article = repo.GetByURL(ctx, url);
//   if (!article && article.error() == interfaces::ErrNotFound()) ...   // no such article

#include "platform/error/error.h"

namespace blog::interfaces {

// A lookup by id or URL found no row. Text: "sql: no rows in result set".
inline const platform::error::Error& ErrNotFound() {
  static const platform::error::Error error("sql: no rows in result set");
  return error;
}

// An insert or update was refused because another row of the table already has the URL
// (the unique index on `url`). Text: "url taken".
inline const platform::error::Error& ErrURLTaken() {
  static const platform::error::Error error("url taken");
  return error;
}

// The database could not take the call in time: no pooled connection became free within
// the wait limit. Worth a retry a moment later. Text: "database busy: no connection free".
inline const platform::error::Error& ErrUnavailable() {
  static const platform::error::Error error("database busy: no connection free");
  return error;
}

// The call was abandoned because its caller went away (the request's client closed its
// connection). Text: "cancelled: the client went away".
inline const platform::error::Error& ErrCancelled() {
  static const platform::error::Error error("cancelled: the client went away");
  return error;
}

// The database cannot be reached right now: opening a connection failed or timed out, the
// server said nothing within the client's deadline (frozen, or cut off from us), the
// connection broke, or the server is shutting down or starting. Worth a retry a little
// later. Text: "database unreachable", followed by ": " and the client's reason.
inline const platform::error::Error& ErrUnreachable() {
  static const platform::error::Error error("database unreachable");
  return error;
}

// A write's COMMIT went out but its answer never came: the change may be stored or not.
// Text: "database did not confirm the commit", followed by ": " and the client's reason.
inline const platform::error::Error& ErrCommitUnknown() {
  static const platform::error::Error error("database did not confirm the commit");
  return error;
}

// The database server has no space left on its disk (SQLSTATE 53100): the statement wrote
// nothing. Text: "database disk full", followed by ": " and the server's message.
inline const platform::error::Error& ErrNoSpace() {
  static const platform::error::Error error("database disk full");
  return error;
}

}  // namespace blog::interfaces
