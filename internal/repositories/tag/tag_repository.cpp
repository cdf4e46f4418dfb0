/*
 * Reads and writes the blog's tags, and finds those used by articles. The calls that return a
 * vector go through ReadSorted, so their SQL needs no ORDER BY; the single lookups go through
 * ReadOne. The two visiting calls work in halves: the query is started at once, and its rows are
 * read when the returned Deferred is asked for its result, in the order the SQL gives them. Errors
 * are passed through Named or Outcome on the way out.
 */
#include "internal/repositories/tag/tag_repository.h"

#include "internal/repositories/outcome/outcome.h"
#include "internal/repositories/tag/tag_order.h"

namespace blog::repositories {

using models::Tag;
using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;
using platform::pg::ReadAll;

namespace {

constexpr std::string_view kGetAll = "SELECT id, url, tag FROM tag";
// A tag linked to several public articles would appear once per link; GROUP BY folds these into
// one row. Public means active with a publish time that has been reached, so a scheduled article
// does not count yet.
constexpr std::string_view kGetAllUsed =
    "SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND "
    "at.article_id IN (SELECT id FROM article WHERE is_active = true AND publish_time <= now()) "
    "GROUP BY t.id";
// GetAllUsed's tags for the article page: a probe per tag that stops at its first public
// article (the index of the links by tag), instead of a join of every link of the blog.
constexpr std::string_view kGetInUse =
    "SELECT t.id, t.url, t.tag FROM tag t WHERE EXISTS (SELECT 1 FROM article_tag at, article a "
    "WHERE at.tag_id = t.id AND a.id = at.article_id AND a.is_active = true AND a.publish_time <= "
    "now()) ORDER BY t.id";
// The article's state is not tested: a hidden article's tags are given too, and an unknown address
// gives no rows.
constexpr std::string_view kGetByArticleURL =
    "SELECT t.id, t.url, t.tag FROM article a, article_tag at, tag t WHERE a.url = $1 AND "
    "at.article_id = a.id AND t.id = at.tag_id ORDER BY t.tag, t.id";
constexpr std::string_view kGetByArticleID =
    "SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND "
    "at.article_id = $1";
constexpr std::string_view kGetByID = "SELECT id, url, tag FROM tag WHERE id = $1 LIMIT 1";
constexpr std::string_view kGetByURL = "SELECT id, url, tag FROM tag WHERE url = $1 LIMIT 1";
// Counts links to any article, public or not, so a tag missing from GetAllUsed can still be in use
// here.
constexpr std::string_view kIsUsed = "SELECT COUNT(tag_id) FROM article_tag WHERE tag_id = $1";
constexpr std::string_view kAdd = "INSERT INTO tag (tag,url) VALUES ($1,$2)";
constexpr std::string_view kUpdate = "UPDATE tag SET tag = $1, url = $2 WHERE id = $3";
constexpr std::string_view kDelete = "DELETE FROM tag WHERE id = $1";

// The unique index on tag.url (db/migrations/001_initial.sql).
constexpr std::string_view kURLIndex = "tag_url_idx";

// The order of the targets must follow the SELECT lists, which all begin id, url, tag. ScanTagView
// relies on the same order.
Status ScanTag(platform::pg::Rows& rows, Tag& t) {
  return rows.Scan(&t.ID, &t.URL, &t.Tag);
}

Status ScanTagView(platform::pg::Rows& rows, models::TagView& t) {
  return rows.Scan(&t.ID, &t.URL, &t.Tag);
}

// Every row, in the repository's one order of tags (tag_order.h).
Result<std::vector<Tag>> ReadSorted(Result<platform::pg::Rows> rows) {
  auto tags = ReadAll<Tag>(std::move(rows), ScanTag);
  // A failed read skips the sort and goes back to the caller as it is.
  if (tags) SortByName(*tags);
  return tags;
}

// The first row, or the query's error, or pg::ErrNoRows itself.
Result<Tag> ReadOne(Result<platform::pg::Rows> rows) {
  if (!rows) return Fail(rows.error());
  // QueryRow is not used here, so the missing row has to be turned into an error by hand; the
  // callers' Named then handles it like any other.
  if (!rows->Next()) return Fail(platform::pg::ErrNoRows);
  Tag t;
  if (auto s = ScanTag(*rows, t); !s) return Fail(s.error());
  return t;
}

class tagRepository final : public interfaces::TagRepository {
 public:
  // Inside the initializer's parentheses `db` is the parameter, which hides the member of the same
  // name.
  explicit tagRepository(std::shared_ptr<platform::pg::DB> db) : db(std::move(db)) {}

  Status Add(const Context& ctx, const Tag& t) const override {
    // Add and Update can collide with another tag's address, so these two hand the index name to
    // Named along with the result.
    return Named(db->Exec(ctx, kAdd, {t.Tag, t.URL}), kURLIndex);
  }

  Status Delete(const Context& ctx, std::int64_t id) const override {
    return Named(db->Exec(ctx, kDelete, {id}));
  }

  Result<std::vector<Tag>> GetAll(const Context& ctx) const override {
    return Named(ReadSorted(db->Query(ctx, kGetAll)));
  }

  Result<std::vector<Tag>> GetAllUsed(const Context& ctx) const override {
    return Named(ReadSorted(db->Query(ctx, kGetAllUsed)));
  }

  // `visit` is called after this method has returned, so whatever it refers to must live until the
  // Deferred has been asked for its result.
  interfaces::Deferred<void> StartVisitInUse(const Context& ctx, TagVisit visit) const override {
    return VisitTags(db->Start(ctx, kGetInUse), std::move(visit));
  }

  interfaces::Deferred<void> StartVisitByArticleURL(const Context& ctx, const std::string& url,
                                                    TagVisit visit) const override {
    return VisitTags(db->Start(ctx, kGetByArticleURL, {url}), std::move(visit));
  }

  Result<std::vector<Tag>> GetByArticleID(const Context& ctx,
                                          std::int64_t article_id) const override {
    return Named(ReadSorted(db->Query(ctx, kGetByArticleID, {article_id})));
  }

  Result<Tag> GetByID(const Context& ctx, std::int64_t id) const override {
    return Named(ReadOne(db->Query(ctx, kGetByID, {id})));
  }

  Result<Tag> GetByURL(const Context& ctx, const std::string& url) const override {
    return Named(ReadOne(db->Query(ctx, kGetByURL, {url})));
  }

  Result<bool> IsUsed(const Context& ctx, std::int64_t id) const override {
    std::int64_t count = 0;
    if (auto s = db->QueryRow(ctx, kIsUsed, {id}).Scan(&count); !s) {
      return Fail(Outcome(s.error()));
    }
    // COUNT gives one row even for an id without links, so an unknown tag reads as 0 and gives
    // false.
    return count > 0;
  }

  Status Update(const Context& ctx, const Tag& t) const override {
    return Named(db->Exec(ctx, kUpdate, {t.Tag, t.URL, t.ID}), kURLIndex);
  }

 private:
  // Every row of `pending` handed to `visit`, when Get is called.
  static interfaces::Deferred<void> VisitTags(platform::pg::Pending pending, TagVisit visit) {
    return interfaces::Deferred<void>(
        [pending = std::move(pending), visit = std::move(visit)]() mutable {
          return Named(platform::pg::VisitAll<models::TagView>(pending.Get(), ScanTagView, visit));
        });
  }

  std::shared_ptr<platform::pg::DB> db;
};

}  // namespace

std::shared_ptr<interfaces::TagRepository> NewTagRepository(std::shared_ptr<platform::pg::DB> db) {
  return std::make_shared<tagRepository>(std::move(db));
}

}  // namespace blog::repositories
