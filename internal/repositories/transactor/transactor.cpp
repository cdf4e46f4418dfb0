/*
 * Runs a caller's body inside one database transaction and commits only if the body succeeds. The
 * body must pass the context it is given to its repository calls, since that is what ties them to
 * the transaction.
 */
#include "internal/repositories/transactor/transactor.h"

#include "internal/repositories/outcome/outcome.h"

namespace blog::repositories {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Status;

namespace {

class transactor final : public interfaces::Transactor {
 public:
  explicit transactor(std::shared_ptr<platform::pg::DB> db) : db(std::move(db)) {}

  Status InTransaction(const Context& ctx, const Body& body) const override {
    auto tx = db->Begin(ctx);
    if (!tx) return Fail(Outcome(tx.error()));
    // Returning without Commit rolls the transaction back as it goes away.
    if (auto st = body((*tx)->Context()); !st) return st;
    // The commit can fail too, so success is reported only after it.
    return Named((*tx)->Commit());
  }

 private:
  std::shared_ptr<platform::pg::DB> db;
};

}  // namespace

std::shared_ptr<interfaces::Transactor> NewTransactor(std::shared_ptr<platform::pg::DB> db) {
  return std::make_shared<transactor>(std::move(db));
}

}  // namespace blog::repositories
