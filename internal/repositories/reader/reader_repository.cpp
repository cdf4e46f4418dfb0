#include "internal/repositories/reader/reader_repository.h"

#include "internal/repositories/outcome/outcome.h"

namespace blog::repositories {

using interfaces::ArticleTag;
using interfaces::SearchHit;
using models::Article;
using platform::async::Context;
using platform::error::Result;
using platform::pg::ReadAll;

namespace {

constexpr std::string_view kGetNewest =
    "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, "
    "is_active FROM article WHERE is_active = true ORDER BY publish_time DESC, id DESC LIMIT $1";
constexpr std::string_view kGetNewestTags =
    "SELECT at.article_id, t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id "
    "AND at.article_id IN (SELECT id FROM article WHERE is_active = true ORDER BY publish_time "
    "DESC, id DESC LIMIT $1) ORDER BY at.article_id, t.tag, t.id";
// The best `limit` matches are found on the index first; only they get a fragment, which
// costs a pass over the whole text each. The marks are stripped from the text beforehand.
constexpr std::string_view kSearch =
    "SELECT h.id, h.url, h.publish_time, h.title, h.preview_text, h.image, "
    "ts_headline('russian', translate(regexp_replace(h.text, '<[^>]*>', ' ', 'g'), chr(2) || "
    "chr(3), ''), h.query, 'StartSel=' || chr(2) || ', StopSel=' || chr(3) || ', MaxWords=35, "
    "MinWords=15, MaxFragments=2, FragmentDelimiter=\" … \"') FROM (SELECT a.id, a.url, "
    "a.publish_time, a.title, a.preview_text, a.image, a.text, q.query, "
    "ts_rank(a.search_document, q.query) AS rank FROM article a, "
    "websearch_to_tsquery('russian', $1) AS q(query) WHERE a.is_active = true AND "
    "a.search_document @@ q.query ORDER BY rank DESC, a.publish_time DESC, a.id DESC LIMIT $2) h "
    "ORDER BY h.rank DESC, h.publish_time DESC, h.id DESC";

class readerRepository final : public interfaces::ReaderRepository {
 public:
  explicit readerRepository(std::shared_ptr<platform::pg::DB> db) : db(std::move(db)) {}

  Result<std::vector<Article>> GetNewest(const Context& ctx, std::int64_t limit) const override {
    return Named(ReadAll<Article>(
        db->Query(ctx, kGetNewest, {limit}), [](platform::pg::Rows& rows, Article& a) {
          return rows.Scan(&a.ID, &a.URL, &a.PublishTime, &a.Title, &a.Image, &a.Text,
                           &a.PreviewText, &a.MetaKeywords, &a.MetaDescription, &a.IsActive);
        }));
  }

  Result<std::vector<ArticleTag>> GetNewestTags(const Context& ctx,
                                                std::int64_t limit) const override {
    return Named(ReadAll<ArticleTag>(
        db->Query(ctx, kGetNewestTags, {limit}), [](platform::pg::Rows& rows, ArticleTag& t) {
          return rows.Scan(&t.ArticleID, &t.Tag.ID, &t.Tag.URL, &t.Tag.Tag);
        }));
  }

  Result<std::vector<SearchHit>> Search(const Context& ctx, const std::string& query,
                                        std::int64_t limit) const override {
    return Named(ReadAll<SearchHit>(db->Query(ctx, kSearch, {query, limit}),
                                    [](platform::pg::Rows& rows, SearchHit& h) {
                                      auto& a = h.Article;
                                      return rows.Scan(&a.ID, &a.URL, &a.PublishTime, &a.Title,
                                                       &a.PreviewText, &a.Image, &h.Fragment);
                                    }));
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
