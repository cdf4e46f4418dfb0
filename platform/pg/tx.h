#pragma once
// A transaction on one pooled connection, held for the transaction's whole life.
//
//   auto tx = db->Begin(ctx);                       // takes a connection, sends BEGIN
//   if (!tx) return Fail(tx.error());
//   const Context in = (*tx)->Context();            // statements made with `in` run inside
//   if (auto s = db->Exec(in, "UPDATE ...", {...}); !s) return s;   // rolled back below
//   return (*tx)->Commit();                         // sends COMMIT
//
// A transaction that is not committed is rolled back when it goes away: ROLLBACK is sent and
// waited for through the context it was begun with, or, when that context has been cancelled
// (or a statement of it is still running), the pool's canceller rolls back off the I/O thread
// before the connection is used again. Either way nothing of it stays.
//
// A Tx belongs to the call that began it: one statement at a time, from the thread of that
// call; it must not outlive the context it was begun with, nor the DB. Statements text, parameters
// and errors are those of DB (db.h); after a failed statement the server refuses every further
// statement of the transaction, and Commit reports the failure.

#include <memory>

#include "platform/async/context.h"
#include "platform/error/error.h"

namespace platform::pg {

class DB;

namespace detail {
class Conn;
class Pool;
}  // namespace detail

class Tx final : public platform::async::Scope {
 public:
  ~Tx() override;
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;

  // The context it was begun with, with statements made through it running inside this
  // transaction. Valid while the Tx lives.
  platform::async::Context Context() const { return ctx_.Within(*this); }

  // Sends COMMIT. The transaction is over afterwards, whatever the outcome. Errors: the
  // server's (rolled back); ErrCommitUnknown, wrapped with the reason ("pg: the outcome of
  // COMMIT is unknown: ..."), when its answer never came (the connection was lost or killed,
  // the server stayed silent, the caller was cancelled while it waited), so the transaction
  // may have been committed; ErrCancelled when the caller was cancelled before it was sent
  // (rolled back); "pg: commit of a failed transaction: rolled back" when a statement of it
  // failed; "pg: transaction already finished".
  platform::error::Status Commit();

 private:
  friend class DB;
  Tx(detail::Pool& pool, std::unique_ptr<detail::Conn> conn, const platform::async::Context& ctx);
  // The connection, for DB's statements made through Context().
  detail::Conn* Conn() const { return conn_.get(); }
  const detail::Pool* PoolOf() const { return &pool_; }
  void Finish(bool discard);

  detail::Pool& pool_;
  std::unique_ptr<detail::Conn> conn_;  // null once finished
  const platform::async::Context ctx_;  // as begun: without this scope
};

}  // namespace platform::pg
