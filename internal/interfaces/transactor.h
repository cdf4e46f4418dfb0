#pragma once
// All-or-nothing groups of repository calls.
//
//   std::int64_t id = 0;
//   auto st = transactor.InTransaction(ctx, [&](const platform::async::Context& in) -> Status {
//     auto added = articles.Add(in, article);     // every call made with `in` runs inside
//     if (!added) return Fail(added.error());
//     id = *added;
//     return links.Add(in, id, tags);
//   });                                           // committed, or nothing of it stays
//
// Safe to call from any thread; each call has a transaction of its own on one pooled
// connection, held until it ends, so the body should only make repository calls and keep
// short. Nesting is an error.

#include <functional>

#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::interfaces {

class Transactor {
 public:
  using Body = std::function<platform::error::Status(const platform::async::Context& in)>;

  virtual ~Transactor() = default;

  // Begins a transaction, runs `body` with a context bound to it and commits when `body`
  // succeeds. When `body` fails, or the server refuses the commit, everything is rolled back
  // and that error returned. Errors: the body's, the client's for BEGIN and COMMIT,
  // ErrUnavailable, ErrCancelled, an unreachable database (IsUnreachable); one with
  // CommitUnconfirmed when COMMIT went out and its answer was lost, so that the transaction
  // may have committed.
  virtual platform::error::Status InTransaction(const platform::async::Context& ctx,
                                                const Body& body) const = 0;
};

}  // namespace blog::interfaces
