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

// A link was refused because its tag is gone: deleted (by another tab, another owner)
// between the form's showing and its save. Text: "tag gone".
inline const platform::error::Error& ErrTagGone() {
  static const platform::error::Error error("tag gone");
  return error;
}

// The database could not take the call in time: no pooled connection became free within
// the wait limit. Worth a retry a moment later. Text: "database busy: no connection free".
inline const platform::error::Error& ErrUnavailable() {
  static const platform::error::Error error("database busy: no connection free");
  return error;
}

// A statement ran past the time limit its call set (the database stopped it). Text:
// "statement timed out".
inline const platform::error::Error& ErrTimedOut() {
  static const platform::error::Error error("statement timed out");
  return error;
}

// The call was abandoned because its caller went away (the request's client closed its
// connection). Text: "cancelled: the client went away".
inline const platform::error::Error& ErrCancelled() {
  static const platform::error::Error error("cancelled: the client went away");
  return error;
}

// The detail of an error whose cause is that the database could not be reached: a connection
// could not be opened, broke under the call, or the server said nothing within the client's
// deadline (frozen, or cut off from us), or it is shutting down or starting. The error keeps
// the client's text.
struct DatabaseUnreachable {};

// Whether a read failed because the database could not be reached, or not in time: the
// call's error carries DatabaseUnreachable, or is ErrUnavailable(). What was built from the
// database before may then stand in for a new build.
inline bool IsUnreachable(const platform::error::Error& error) {
  return error == ErrUnavailable() ||
         platform::error::DetailOf<DatabaseUnreachable>(error) != nullptr;
}

// The detail of an error whose cause is that the database server has no space left on its
// disk (SQLSTATE 53100): the statement wrote nothing. The error keeps the server's text.
struct DatabaseDiskFull {};

inline bool IsDiskFull(const platform::error::Error& error) {
  return platform::error::DetailOf<DatabaseDiskFull>(error) != nullptr;
}

// The detail of a write's error whose COMMIT went out but whose answer never came: the change
// may be stored or not. The error keeps the client's text.
struct CommitUnconfirmed {};

inline bool IsCommitUnconfirmed(const platform::error::Error& error) {
  return platform::error::DetailOf<CommitUnconfirmed>(error) != nullptr;
}

}  // namespace blog::interfaces
