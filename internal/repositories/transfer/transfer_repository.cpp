#include "internal/repositories/transfer/transfer_repository.h"

#include "internal/repositories/outcome/outcome.h"

namespace blog::repositories {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

namespace {

constexpr std::string_view kFindOrigin = "SELECT article_id FROM article_origin WHERE origin = $1";
constexpr std::string_view kPutOrigin =
    "INSERT INTO article_origin (origin,article_id) VALUES ($1,$2) ON CONFLICT (origin) DO UPDATE "
    "SET article_id = EXCLUDED.article_id, imported_at = now()";

class transferRepository final : public interfaces::TransferRepository {
 public:
  explicit transferRepository(std::shared_ptr<platform::pg::DB> db) : db_(std::move(db)) {}

  Result<std::optional<std::int64_t>> FindOrigin(const Context& ctx,
                                                 const std::string& origin) const override {
    std::int64_t id = 0;
    auto st = db_->QueryRow(ctx, kFindOrigin, {origin}).Scan(&id);
    if (st) return id;
    const auto outcome = Outcome(st.error());
    if (outcome == interfaces::ErrNotFound()) return std::nullopt;
    return Fail(outcome);
  }

  Status PutOrigin(const Context& ctx, const std::string& origin,
                   std::int64_t article_id) const override {
    return Named(db_->Exec(ctx, kPutOrigin, {origin, article_id}));
  }

 private:
  std::shared_ptr<platform::pg::DB> db_;
};

}  // namespace

std::shared_ptr<interfaces::TransferRepository> NewTransferRepository(
    std::shared_ptr<platform::pg::DB> db) {
  return std::make_shared<transferRepository>(std::move(db));
}

}  // namespace blog::repositories
