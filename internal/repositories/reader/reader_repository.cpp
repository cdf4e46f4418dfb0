#include "internal/repositories/reader/reader_repository.h"

#include <string>

#include "internal/repositories/outcome/outcome.h"

namespace blog::repositories {

using interfaces::ArticleTag;
using interfaces::SearchHit;
using models::Article;
using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::pg::ReadAll;

namespace {

// The server stopping a statement of ours that our caller did not cancel (that would be the
// client's ErrCancelled) is the statement timing out.
platform::error::Error TimedOutOr(const platform::error::Error& error) {
  if (platform::pg::SQLState(error) == platform::pg::sqlstate::kQueryCanceled) {
    return interfaces::ErrTimedOut();
  }
  return Outcome(error);
}

constexpr std::string_view kGetNewest =
    "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, "
    "is_active, greatest(publish_time, updated_at) FROM article WHERE is_active = true AND "
    "publish_time <= now() ORDER BY publish_time DESC, id DESC LIMIT $1";
constexpr std::string_view kGetNewestTags =
    "SELECT at.article_id, t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id "
    "AND at.article_id IN (SELECT id FROM article WHERE is_active = true AND publish_time <= now() "
    "ORDER BY publish_time DESC, id DESC LIMIT $1) ORDER BY at.article_id, t.tag, t.id";
constexpr std::string_view kGetNewestOfTag =
    "SELECT a.id, a.url, a.publish_time, a.title, a.image, a.text, a.preview_text, "
    "a.meta_keywords, a.meta_desc, a.is_active, greatest(a.publish_time, a.updated_at) FROM "
    "article a WHERE a.is_active = true AND a.publish_time <= now() AND EXISTS (SELECT 1 FROM "
    "article_tag x WHERE x.article_id = a.id AND x.tag_id = $1) ORDER BY a.publish_time DESC, "
    "a.id DESC LIMIT $2";
constexpr std::string_view kGetNewestTagsOfTag =
    "SELECT at.article_id, t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id "
    "AND at.article_id IN (SELECT a.id FROM article a WHERE a.is_active = true AND "
    "a.publish_time <= now() AND EXISTS (SELECT 1 FROM article_tag x WHERE x.article_id = a.id "
    "AND x.tag_id = $1) ORDER BY a.publish_time DESC, a.id DESC LIMIT $2) ORDER BY "
    "at.article_id, t.tag, t.id";
// The addresses travel as one text, a line each; each finds its row by the hash it names.
constexpr std::string_view kGetPictures =
    "SELECT p.address, m.type, m.size FROM unnest(string_to_array($1, chr(10))) AS p(address) "
    "JOIN media m ON m.hash = substring(p.address FROM '^/media/([0-9a-f]{64})\\.[A-Za-z0-9]+$')";
constexpr std::string_view kGetArticleDates =
    "SELECT url, greatest(publish_time, updated_at) FROM article WHERE is_active = true AND "
    "publish_time <= now() ORDER BY publish_time DESC, id DESC";
// Every match is counted and ranked on the small vector of its title and preview
// (search_summary); the index over the whole text (search_document) finds them. Only the page's
// rows carry their text out. A published article whose time is still to come is not public.
constexpr std::string_view kSearch =
    "SELECT h.id, h.url, h.publish_time, h.title, h.preview_text, h.image, h.text, h.total, "
    "h.query::text FROM (SELECT a.id, a.url, a.publish_time, a.title, a.preview_text, a.image, "
    "a.text, q.query, ts_rank(a.search_summary, q.query) AS rank, count(*) OVER () AS total FROM "
    "article a, to_tsquery('russian', $1) AS q(query) WHERE a.is_active = true AND "
    "a.publish_time <= now() AND a.search_document @@ q.query ORDER BY rank DESC, "
    "a.publish_time DESC, a.id DESC LIMIT $2 OFFSET $3) h ORDER BY h.rank DESC, h.publish_time "
    "DESC, h.id DESC";
// The search's own settings, for the rest of its transaction only: its time limit, and the
// index always preferred to reading the table, because the planner does not count what
// testing each row's whole-text vector costs (the index needs none of it): for a query that
// most articles match, the table read is several times slower.
constexpr std::string_view kSearchSettings =
    "SELECT set_config('statement_timeout', $1, true), set_config('enable_seqscan', 'off', "
    "true)";

// A whole article row, as the feed's statements select it.
platform::error::Status ScanArticle(platform::pg::Rows& rows, Article& a) {
  return rows.Scan(&a.ID, &a.URL, &a.PublishTime, &a.Title, &a.Image, &a.Text, &a.PreviewText,
                   &a.MetaKeywords, &a.MetaDescription, &a.IsActive, &a.UpdateTime);
}

platform::error::Status ScanArticleTag(platform::pg::Rows& rows, ArticleTag& t) {
  return rows.Scan(&t.ArticleID, &t.Tag.ID, &t.Tag.URL, &t.Tag.Tag);
}

class readerRepository final : public interfaces::ReaderRepository {
 public:
  explicit readerRepository(std::shared_ptr<platform::pg::DB> db) : db(std::move(db)) {}

  Result<std::vector<Article>> GetNewest(const Context& ctx, std::int64_t limit) const override {
    return Named(ReadAll<Article>(db->Query(ctx, kGetNewest, {limit}), ScanArticle));
  }

  Result<std::vector<ArticleTag>> GetNewestTags(const Context& ctx,
                                                std::int64_t limit) const override {
    return Named(ReadAll<ArticleTag>(db->Query(ctx, kGetNewestTags, {limit}), ScanArticleTag));
  }

  Result<std::vector<Article>> GetNewestOfTag(const Context& ctx, std::int64_t tag_id,
                                              std::int64_t limit) const override {
    return Named(ReadAll<Article>(db->Query(ctx, kGetNewestOfTag, {tag_id, limit}), ScanArticle));
  }

  Result<std::vector<ArticleTag>> GetNewestTagsOfTag(const Context& ctx, std::int64_t tag_id,
                                                     std::int64_t limit) const override {
    return Named(
        ReadAll<ArticleTag>(db->Query(ctx, kGetNewestTagsOfTag, {tag_id, limit}), ScanArticleTag));
  }

  Result<std::vector<interfaces::StoredPicture>> GetPictures(
      const Context& ctx, const std::vector<std::string>& addresses) const override {
    std::string lines;
    for (const std::string& address : addresses) {
      if (!lines.empty()) lines += '\n';
      lines += address;
    }
    return Named(ReadAll<interfaces::StoredPicture>(
        db->Query(ctx, kGetPictures, {std::move(lines)}),
        [](platform::pg::Rows& rows, interfaces::StoredPicture& p) {
          return rows.Scan(&p.Address, &p.Type, &p.Size);
        }));
  }

  Result<std::vector<interfaces::ArticleDate>> GetArticleDates(const Context& ctx) const override {
    return Named(ReadAll<interfaces::ArticleDate>(
        db->Query(ctx, kGetArticleDates), [](platform::pg::Rows& rows, interfaces::ArticleDate& d) {
          return rows.Scan(&d.URL, &d.UpdateTime);
        }));
  }

  Result<interfaces::SearchPage> Search(const Context& ctx, const std::string& tsquery,
                                        std::int64_t offset, std::int64_t limit,
                                        std::chrono::milliseconds timeout) const override {
    auto tx = db->Begin(ctx);
    if (!tx) return Fail(Outcome(tx.error()));
    const Context in = (*tx)->Context();
    if (auto s = db->Exec(in, kSearchSettings, {std::to_string(timeout.count())}); !s) {
      return Fail(Outcome(s.error()));
    }
    interfaces::SearchPage page;
    auto hits = ReadAll<SearchHit>(db->Query(in, kSearch, {tsquery, limit, offset}),
                                   [&](platform::pg::Rows& rows, SearchHit& h) {
                                     auto& a = h.Article;
                                     return rows.Scan(&a.ID, &a.URL, &a.PublishTime, &a.Title,
                                                      &a.PreviewText, &a.Image, &h.Text,
                                                      &page.Total, &page.Query);
                                   });
    if (!hits) return Fail(TimedOutOr(hits.error()));
    page.Hits = std::move(*hits);
    if (auto s = (*tx)->Commit(); !s) return Fail(Outcome(s.error()));
    return page;
  }

 private:
  std::shared_ptr<platform::pg::DB> db;
};

}  // namespace

std::shared_ptr<interfaces::ReaderRepository> NewReaderRepository(
    std::shared_ptr<platform::pg::DB> db) {
  return std::make_shared<readerRepository>(std::move(db));
}

}  // namespace blog::repositories
