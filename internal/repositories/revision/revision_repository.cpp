/*
 * Keeps earlier versions of an article in article_revision and reads them back. Keep copies the
 * version the database holds at that moment, so it has to run before the new one is written;
 * afterwards it would find both equal and store nothing. Prune then trims the article to its
 * newest rows. List and Get turn rows into Revision values, List without the source text.
 */
#include "internal/repositories/revision/revision_repository.h"

#include "internal/repositories/outcome/outcome.h"

namespace blog::repositories {

using models::Revision;
using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

namespace {

// The stored version, unless it is the one about to be stored ($2, $3, $4).
constexpr std::string_view kKeep =
    "INSERT INTO article_revision (article_id,title,format,source,saved_at) SELECT a.id, "
    "a.title, coalesce(s.format, 'html'), coalesce(s.source, a.text), coalesce(s.saved_at, "
    "now()) FROM article a LEFT JOIN article_source s ON s.article_id = a.id WHERE a.id = $1 AND "
    "(a.title, coalesce(s.format, 'html'), coalesce(s.source, a.text)) IS DISTINCT FROM ($2, "
    "$3, $4)";
// Newest goes by id, not by saved_at: with ids 3, 5, 8 and 9 and $2 = 2, rows 9 and 8 stay. With
// $2 = 0 the inner list is empty and all revisions of the article go.
constexpr std::string_view kPrune =
    "DELETE FROM article_revision WHERE article_id = $1 AND id NOT IN (SELECT id FROM "
    "article_revision WHERE article_id = $1 ORDER BY id DESC LIMIT $2)";
constexpr std::string_view kList =
    "SELECT id, title, format, saved_at FROM article_revision WHERE article_id = $1 ORDER BY id "
    "DESC";
// The article_id condition makes a revision of another article give no row, just as an unknown id
// does.
constexpr std::string_view kGet =
    "SELECT id, title, format, source, saved_at FROM article_revision WHERE id = $1 AND "
    "article_id = $2";

// The table's check admits the two names only.
models::SourceFormat FormatOf(const std::string& name) {
  return models::ParseFormat(name).value_or(models::SourceFormat::kHTML);
}

class revisionRepository final : public interfaces::RevisionRepository {
 public:
  explicit revisionRepository(std::shared_ptr<platform::pg::DB> db) : db_(std::move(db)) {}

  // `next` is compared, never stored here. An article without an article_source row counts as HTML
  // with its own text, saved now.
  Status Keep(const Context& ctx, std::int64_t article_id, const std::string& title,
              const models::Source& next) const override {
    return Named(
        db_->Exec(ctx, kKeep, {article_id, title, models::FormatName(next.Format), next.Text}));
  }

  Status Prune(const Context& ctx, std::int64_t article_id, std::size_t newest) const override {
    return Named(db_->Exec(ctx, kPrune, {article_id, static_cast<std::int64_t>(newest)}));
  }

  Result<std::vector<Revision>> List(const Context& ctx, std::int64_t article_id) const override {
    return Named(platform::pg::ReadAll<Revision>(
        db_->Query(ctx, kList, {article_id}), [&](platform::pg::Rows& rows, Revision& r) {
          std::string format;
          auto st = rows.Scan(&r.ID, &r.Title, &format, &r.SavedAt);
          // The query selects neither the article's id nor the source, so the id comes from the
          // argument and Body.Text is left unset.
          r.ArticleID = article_id;
          r.Body.Format = FormatOf(format);
          return st;
        }));
  }

  Result<Revision> Get(const Context& ctx, std::int64_t article_id,
                       std::int64_t revision_id) const override {
    Revision r;
    r.ArticleID = article_id;
    std::string format;
    auto st = db_->QueryRow(ctx, kGet, {revision_id, article_id})
                  .Scan(&r.ID, &r.Title, &format, &r.Body.Text, &r.SavedAt);
    if (!st) return Fail(Outcome(st.error()));
    r.Body.Format = FormatOf(format);
    return r;
  }

 private:
  std::shared_ptr<platform::pg::DB> db_;
};

}  // namespace

std::shared_ptr<interfaces::RevisionRepository> NewRevisionRepository(
    std::shared_ptr<platform::pg::DB> db) {
  return std::make_shared<revisionRepository>(std::move(db));
}

}  // namespace blog::repositories
