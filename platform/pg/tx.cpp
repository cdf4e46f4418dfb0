#include "platform/pg/tx.h"

#include <exception>

#include "platform/async/yield.h"
#include "platform/pg/conn.h"
#include "platform/pg/errors.h"
#include "platform/pg/pool.h"

namespace platform::pg {

using platform::error::Fail;
using platform::error::Status;

namespace {

// A COMMIT that the server refused was rolled back; one whose answer never came, or came as
// the end of the session, may have been committed all the same.
platform::error::Error CommitFailure(const platform::error::Error& error) {
  if (ServerErrorOf(error) != nullptr && !ConnectionKilled(error)) return error;
  return platform::error::Wrap("%w: " + error.Text(), ErrCommitUnknown);
}

}  // namespace

Tx::Tx(detail::Pool& pool, std::unique_ptr<detail::Conn> conn, const platform::async::Context& ctx)
    : pool_(pool), conn_(std::move(conn)), ctx_(ctx) {}

Tx::~Tx() {
  if (!conn_) return;
  // Unwinding (a coroutine torn down): nothing may wait here, and the connection's state is
  // unknown. Closing it ends the transaction on the server.
  if (std::uncaught_exceptions() > 0) {
    Finish(true);
    return;
  }
  // A cancelled caller cannot wait for the answer, and a statement still running cannot be
  // followed by ROLLBACK: the pool's canceller sees to both.
  if (!platform::async::Cancelled(ctx_) && !conn_->Bad() && conn_->InTransaction()) {
    (void)conn_->Simple(ctx_, "ROLLBACK");
  }
  Finish(false);
}

void Tx::Finish(bool discard) {
  pool_.Put(std::move(conn_), discard);
}

Status Tx::Commit() {
  if (!conn_) return Fail("pg: transaction already finished");
  if (platform::async::Cancelled(ctx_)) {
    Finish(false);
    return Fail(ErrCancelled);
  }
  auto tag = conn_->Simple(ctx_, "COMMIT");
  Finish(false);
  if (!tag) return Fail(CommitFailure(tag.error()));
  // COMMIT of a transaction in which a statement failed ends it with a rollback.
  if (*tag != "COMMIT") return Fail("pg: commit of a failed transaction: rolled back");
  return {};
}

}  // namespace platform::pg
