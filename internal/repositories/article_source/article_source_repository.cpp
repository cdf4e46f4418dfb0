/*
 * Keeps the text an article was written from, one row per article id in article_source. Put stores
 * the format under the name models::FormatName gives it, and Get turns that name back with
 * models::ParseFormat, so the two functions must agree on the names. SavedAt reads the time alone
 * and spares the caller the text.
 */
#include "internal/repositories/article_source/article_source_repository.h"

#include "internal/repositories/outcome/outcome.h"

namespace blog::repositories {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

namespace {

constexpr std::string_view kGet =
    "SELECT format, source, saved_at FROM article_source WHERE article_id = $1";
constexpr std::string_view kSavedAt = "SELECT saved_at FROM article_source WHERE article_id = $1";
// The conflict target needs a unique index on article_id. A second save for article 7 overwrites
// its row, and saved_at moves to the new now() even when the text is the same.
constexpr std::string_view kPut =
    "INSERT INTO article_source (article_id,format,source,saved_at) VALUES ($1,$2,$3,now()) ON "
    "CONFLICT (article_id) DO UPDATE SET format = EXCLUDED.format, source = EXCLUDED.source, "
    "saved_at = EXCLUDED.saved_at";

class articleSourceRepository final : public interfaces::ArticleSourceRepository {
 public:
  explicit articleSourceRepository(std::shared_ptr<platform::pg::DB> db) : db_(std::move(db)) {}

  Result<models::ArticleSource> Get(const Context& ctx, std::int64_t article_id) const override {
    models::ArticleSource stored;
    // The statement does not select the id, so it is copied from the argument.
    stored.ArticleID = article_id;
    std::string format;
    // Scan fills its targets by position: they must keep the order of the columns in kGet.
    auto st =
        db_->QueryRow(ctx, kGet, {article_id}).Scan(&format, &stored.Body.Text, &stored.SavedAt);
    if (!st) return Fail(Outcome(st.error()));
    // The table's check admits the two names only.
    stored.Body.Format = models::ParseFormat(format).value_or(models::SourceFormat::kHTML);
    return stored;
  }

  Result<platform::time::Time> SavedAt(const Context& ctx, std::int64_t article_id) const override {
    platform::time::Time saved;
    auto st = db_->QueryRow(ctx, kSavedAt, {article_id}).Scan(&saved);
    if (!st) return Fail(Outcome(st.error()));
    return saved;
  }

  Status Put(const Context& ctx, std::int64_t article_id,
             const models::Source& source) const override {
    return Named(
        db_->Exec(ctx, kPut, {article_id, models::FormatName(source.Format), source.Text}));
  }

 private:
  std::shared_ptr<platform::pg::DB> db_;
};

}  // namespace

std::shared_ptr<interfaces::ArticleSourceRepository> NewArticleSourceRepository(
    std::shared_ptr<platform::pg::DB> db) {
  return std::make_shared<articleSourceRepository>(std::move(db));
}

}  // namespace blog::repositories
