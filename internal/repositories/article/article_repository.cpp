#include "internal/repositories/article/article_repository.h"

#include <string>
#include <unordered_map>

#include "internal/repositories/outcome/outcome.h"

namespace blog::repositories {

using models::Article;
using models::ArticlePreview;
using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;
using platform::pg::ReadAll;

namespace {

constexpr std::string_view kGetAll =
    "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, "
    "is_active, greatest(publish_time, updated_at) FROM article ORDER BY publish_time DESC";
constexpr std::string_view kGetAllPreview =
    "SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = $1 "
    "AND publish_time <= now() ORDER BY publish_time DESC";
constexpr std::string_view kGetPreviewByTagID =
    "SELECT a.id, a.url, a.publish_time, a.title, a.preview_text, a.image FROM article a, "
    "article_tag at WHERE a.is_active = true AND a.publish_time <= now() AND at.article_id = a.id "
    "AND at.tag_id = $1 ORDER BY a.publish_time DESC";
// Pages of the lists, each row with the count of the whole list (taken before LIMIT).
constexpr std::string_view kGetPreviewPage =
    "SELECT id, url, publish_time, title, preview_text, image, count(*) OVER () FROM article "
    "WHERE is_active = true AND publish_time <= now() ORDER BY publish_time DESC, id DESC LIMIT $1 "
    "OFFSET $2";
constexpr std::string_view kGetPreviewPageByTagID =
    "SELECT a.id, a.url, a.publish_time, a.title, a.preview_text, a.image, count(*) OVER () "
    "FROM article a WHERE a.is_active = true AND a.publish_time <= now() AND EXISTS (SELECT 1 "
    "FROM article_tag at WHERE at.article_id = a.id AND at.tag_id = $1) ORDER BY a.publish_time "
    "DESC, a.id DESC LIMIT $2 OFFSET $3";
constexpr std::string_view kGetByURL =
    "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, "
    "is_active, greatest(publish_time, updated_at) FROM article WHERE url = $1 LIMIT 1";
constexpr std::string_view kGetByID =
    "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, "
    "is_active, greatest(publish_time, updated_at) FROM article WHERE id = $1 LIMIT 1";
// The article page's read: the article only while it is public.
constexpr std::string_view kGetPublicByURL =
    "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, "
    "is_active, greatest(publish_time, updated_at) FROM article WHERE url = $1 AND is_active = "
    "true AND publish_time <= now() LIMIT 1";
// What an article page shows around the article, by its URL; each bounded by an index
// (db/migrations/007_article_neighbours.sql) whatever the size of the blog.
// The bounds of the article page's reads are written into their texts, not sent as
// parameters: for a LIMIT it cannot see, PostgreSQL keeps planning the statement anew on every
// run (its plan for any LIMIT looks dearer than the one made for the value), and that planning
// costs more the bigger the blog. The numbers are the callers' own, never a visitor's.
std::string NewestExceptSQL(std::int64_t at_most) {
  return "SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = "
         "true AND publish_time <= now() AND url <> $1 ORDER BY publish_time DESC, id DESC LIMIT " +
         std::to_string(at_most);
}
// The article's own row first (LATERAL), so that each neighbour is one step along the index
// from the article's place.
constexpr std::string_view kGetNeighbours =
    "SELECT n.newer, n.id, n.url, n.publish_time, n.title, n.preview_text, n.image FROM article "
    "c, LATERAL ((SELECT false AS newer, p.id, p.url, p.publish_time, p.title, p.preview_text, "
    "p.image FROM article p WHERE p.is_active = true AND p.publish_time <= now() AND "
    "(p.publish_time, p.id) < "
    "(c.publish_time, c.id) ORDER BY p.publish_time DESC, p.id DESC LIMIT 1) UNION ALL (SELECT "
    "true, p.id, p.url, p.publish_time, p.title, p.preview_text, p.image FROM article p WHERE "
    "p.is_active = true AND p.publish_time <= now() AND (p.publish_time, p.id) > (c.publish_time, "
    "c.id) ORDER BY "
    "p.publish_time, p.id LIMIT 1)) n WHERE c.url = $1";
// The candidates: the kRelatedWindow latest links of each of the article's tags (by article
// id, from the index of the links alone); the ones shared most, then the newest, win. Bounds
// in the text, as NewestExceptSQL's.
std::string RelatedSQL(std::int64_t at_most) {
  return "SELECT a.id, a.url, a.publish_time, a.title, a.preview_text, a.image FROM article c "
         "JOIN article_tag ct ON ct.article_id = c.id CROSS JOIN LATERAL (SELECT at.article_id "
         "FROM article_tag at WHERE at.tag_id = ct.tag_id AND at.article_id <> c.id ORDER BY "
         "at.article_id DESC LIMIT " +
         std::to_string(interfaces::ArticleRepository::kRelatedWindow) +
         ") s JOIN article a ON a.id = s.article_id WHERE c.url = $1 AND a.is_active = true AND "
         "a.publish_time <= now() GROUP BY a.id ORDER BY count(*) DESC, a.publish_time DESC, "
         "a.id DESC LIMIT " +
         std::to_string(at_most);
}
constexpr std::string_view kAdd =
    "INSERT INTO article "
    "(url,publish_time,title,image,text,preview_text,meta_keywords,meta_desc,is_active) VALUES "
    "($1,$2,$3,$4,$5,$6,$7,$8,$9) RETURNING id";
constexpr std::string_view kUpdate =
    "UPDATE article SET url = $1, publish_time = $2, title = $3, image = $4, text = $5, "
    "preview_text = $6, meta_keywords = $7, meta_desc = $8, is_active = $9, updated_at = now() "
    "WHERE id = $10";
constexpr std::string_view kSetText = "UPDATE article SET text = $2 WHERE id = $1 RETURNING id";
constexpr std::string_view kDelete = "DELETE FROM article WHERE id = $1";
constexpr std::string_view kLock = "SELECT url FROM article WHERE id = $1 FOR UPDATE";
// `o` is the row as the statement found it, before its own change.
constexpr std::string_view kNotePublication =
    "UPDATE article a SET scheduled = a.is_active AND a.publish_time > now(), first_public_at = "
    "coalesce(a.first_public_at, CASE WHEN a.is_active AND a.publish_time <= now() THEN now() "
    "END) FROM article o WHERE a.id = $1 AND o.id = a.id RETURNING o.first_public_at IS NULL AND "
    "a.first_public_at IS NOT NULL";
constexpr std::string_view kAnyScheduledDue =
    "SELECT EXISTS (SELECT 1 FROM article WHERE scheduled AND publish_time <= now())";
// One key for the switch on every instance (scripts/migrate holds 72530401).
constexpr std::string_view kTryLockSwitch = "SELECT pg_try_advisory_xact_lock(72530402)";
// The due rows are locked as they are found; a row that a save holds is skipped: that save
// settles the article's state itself. `o` is the row as it was before the switch.
constexpr std::string_view kSwitchScheduled =
    "UPDATE article a SET scheduled = false, first_public_at = coalesce(a.first_public_at, "
    "now()) FROM (SELECT id, first_public_at FROM article WHERE scheduled AND publish_time <= "
    "now() FOR UPDATE SKIP LOCKED) o WHERE a.id = o.id RETURNING a.id, a.url, a.title, "
    "o.first_public_at IS NULL";

// The administration list's filter, the same in its three statements: $1 a part of the title
// (empty: any), $2 the state ("all", "published", "scheduled", "draft").
#define BLOG_LIST_FILTER                                                                    \
  "($1 = '' OR strpos(lower(title), lower($1)) > 0) AND CASE $2 WHEN 'published' THEN "     \
  "is_active AND publish_time <= now() WHEN 'scheduled' THEN is_active AND publish_time > " \
  "now() WHEN 'draft' THEN NOT is_active ELSE true END"
#define BLOG_LIST_ORDER " ORDER BY publish_time DESC, id DESC LIMIT $3 OFFSET $4"
constexpr std::string_view kListCount = "SELECT count(*) FROM article WHERE " BLOG_LIST_FILTER;
constexpr std::string_view kListPage =
    "SELECT id, url, publish_time, title, image, is_active, is_active AND publish_time > now() "
    "FROM article WHERE " BLOG_LIST_FILTER BLOG_LIST_ORDER;
constexpr std::string_view kListTags =
    "SELECT at.article_id, t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id "
    "AND at.article_id IN (SELECT id FROM article WHERE " BLOG_LIST_FILTER BLOG_LIST_ORDER
    ") ORDER BY at.article_id, t.tag, t.id";
#undef BLOG_LIST_ORDER
#undef BLOG_LIST_FILTER

std::string_view StatusArg(models::ArticleListStatus status) {
  switch (status) {
    case models::ArticleListStatus::Published:
      return "published";
    case models::ArticleListStatus::Scheduled:
      return "scheduled";
    case models::ArticleListStatus::Drafts:
      return "draft";
    case models::ArticleListStatus::All:
      break;
  }
  return "all";
}

// The unique index on article.url (db/migrations/001_initial.sql).
constexpr std::string_view kURLIndex = "article_url_idx";

// The full column list, in the order the statements select it.
Status ScanArticle(platform::pg::Rows& rows, Article& a) {
  return rows.Scan(&a.ID, &a.URL, &a.PublishTime, &a.Title, &a.Image, &a.Text, &a.PreviewText,
                   &a.MetaKeywords, &a.MetaDescription, &a.IsActive, &a.UpdateTime);
}

Status ScanPreview(platform::pg::Rows& rows, ArticlePreview& p) {
  return rows.Scan(&p.ID, &p.URL, &p.PublishTime, &p.Title, &p.PreviewText, &p.Image);
}

// The rows of a page of previews, each with the list's count in its last column.
Result<interfaces::PreviewPage> ReadPage(Result<platform::pg::Rows> rows) {
  interfaces::PreviewPage page;
  auto previews = ReadAll<ArticlePreview>(std::move(rows), [&](platform::pg::Rows& r,
                                                               ArticlePreview& p) {
    return r.Scan(&p.ID, &p.URL, &p.PublishTime, &p.Title, &p.PreviewText, &p.Image, &page.total);
  });
  if (!previews) return Fail(previews.error());
  page.previews = std::move(*previews);
  return page;
}

// The same columns as views of the row.
Status ScanArticleView(platform::pg::Rows& rows, models::ArticleView& a) {
  return rows.Scan(&a.ID, &a.URL, &a.PublishTime, &a.Title, &a.Image, &a.Text, &a.PreviewText,
                   &a.MetaKeywords, &a.MetaDescription, &a.IsActive, &a.UpdateTime);
}

Status ScanPreviewView(platform::pg::Rows& rows, models::ArticlePreviewView& p) {
  return rows.Scan(&p.ID, &p.URL, &p.PublishTime, &p.Title, &p.PreviewText, &p.Image);
}

class articleRepository final : public interfaces::ArticleRepository {
 public:
  explicit articleRepository(std::shared_ptr<platform::pg::DB> db) : db(std::move(db)) {}

  Result<std::int64_t> Add(const Context& ctx, const Article& a) const override {
    std::int64_t id = 0;
    auto s = db->QueryRow(ctx, kAdd,
                          {a.URL, a.PublishTime, a.Title, a.Image, a.Text, a.PreviewText,
                           a.MetaKeywords, a.MetaDescription, a.IsActive})
                 .Scan(&id);
    // A URL already taken violates the unique index, so its name goes to Outcome with the error.
    if (!s) return Fail(Outcome(s.error(), kURLIndex));
    return id;
  }

  Status Delete(const Context& ctx, std::int64_t id) const override {
    return Named(db->Exec(ctx, kDelete, {id}));
  }

  Result<std::vector<Article>> GetAll(const Context& ctx) const override {
    return Named(ReadAll<Article>(db->Query(ctx, kGetAll), ScanArticle));
  }

  Result<models::ArticleListPage> GetListPage(const Context& ctx,
                                              const models::ArticleListFilter& filter,
                                              std::int64_t offset,
                                              std::int64_t limit) const override {
    const auto pipeline = db->BeginPipeline(ctx);
    const Context in = pipeline->Context();
    const std::string_view status = StatusArg(filter.Status);
    auto count = db->Start(in, kListCount, {filter.TitleContains, status});
    auto items = db->Start(in, kListPage, {filter.TitleContains, status, limit, offset});
    auto tags = db->Start(in, kListTags, {filter.TitleContains, status, limit, offset});
    models::ArticleListPage page;
    if (auto s = platform::pg::Row(count.Get()).Scan(&page.Total); !s)
      return Fail(Outcome(s.error()));
    auto read = ReadAll<models::ArticleListItem>(
        items.Get(), [](platform::pg::Rows& rows, models::ArticleListItem& a) {
          return rows.Scan(&a.ID, &a.URL, &a.PublishTime, &a.Title, &a.Image, &a.IsActive,
                           &a.Scheduled);
        });
    if (!read) return Fail(Outcome(read.error()));
    page.Items = std::move(*read);
    std::unordered_map<std::int64_t, models::ArticleListItem*> byID;
    for (auto& item : page.Items) byID[item.ID] = &item;
    std::int64_t article = 0;
    auto linked = platform::pg::VisitAll<models::Tag>(
        tags.Get(),
        [&](platform::pg::Rows& rows, models::Tag& t) {
          return rows.Scan(&article, &t.ID, &t.URL, &t.Tag);
        },
        [&](const models::Tag& t) {
          // An article that was saved between the statements may be on one and not the other.
          if (auto found = byID.find(article); found != byID.end())
            found->second->Tags.push_back(t);
        });
    if (!linked) return Fail(Outcome(linked.error()));
    return page;
  }

  Result<std::vector<ArticlePreview>> GetAllPreview(const Context& ctx) const override {
    return Named(ReadAll<ArticlePreview>(db->Query(ctx, kGetAllPreview, {true}), ScanPreview));
  }

  Result<Article> GetByID(const Context& ctx, std::int64_t id) const override {
    return Named(ReadOne(db->Query(ctx, kGetByID, {id})));
  }

  Result<Article> GetByURL(const Context& ctx, const std::string& url) const override {
    return Named(ReadOne(db->Query(ctx, kGetByURL, {url})));
  }

  Result<std::vector<ArticlePreview>> GetPreviewByTagID(const Context& ctx,
                                                        std::int64_t tag_id) const override {
    return Named(
        ReadAll<ArticlePreview>(db->Query(ctx, kGetPreviewByTagID, {tag_id}), ScanPreview));
  }

  Result<interfaces::PreviewPage> GetPreviewPage(const Context& ctx, std::int64_t limit,
                                                 std::int64_t offset) const override {
    return Named(ReadPage(db->Query(ctx, kGetPreviewPage, {limit, offset})));
  }

  Result<interfaces::PreviewPage> GetPreviewPageByTagID(const Context& ctx, std::int64_t tag_id,
                                                        std::int64_t limit,
                                                        std::int64_t offset) const override {
    return Named(ReadPage(db->Query(ctx, kGetPreviewPageByTagID, {tag_id, limit, offset})));
  }

  Status Update(const Context& ctx, const Article& a) const override {
    return Named(db->Exec(ctx, kUpdate,
                          {a.URL, a.PublishTime, a.Title, a.Image, a.Text, a.PreviewText,
                           a.MetaKeywords, a.MetaDescription, a.IsActive, a.ID}),
                 kURLIndex);
  }

  Result<bool> SetText(const Context& ctx, std::int64_t id,
                       const std::string& text) const override {
    auto rows = db->Query(ctx, kSetText, {id, text});
    if (!rows) return Fail(Outcome(rows.error()));
    return rows->RowCount() == 1;
  }

  Result<std::string> Lock(const Context& ctx, std::int64_t id) const override {
    std::string url;
    if (auto st = Named(db->QueryRow(ctx, kLock, {id}).Scan(&url)); !st) return Fail(st.error());
    return url;
  }

  Result<bool> NotePublication(const Context& ctx, std::int64_t id) const override {
    return ReadFlag(ctx, kNotePublication, {id});
  }

  Result<bool> AnyScheduledDue(const Context& ctx) const override {
    return ReadFlag(ctx, kAnyScheduledDue, {});
  }

  Result<bool> TryLockSwitch(const Context& ctx) const override {
    return ReadFlag(ctx, kTryLockSwitch, {});
  }

  Result<std::vector<interfaces::MadePublic>> SwitchScheduled(const Context& ctx) const override {
    return Named(ReadAll<interfaces::MadePublic>(
        db->Query(ctx, kSwitchScheduled), [](platform::pg::Rows& rows, interfaces::MadePublic& m) {
          return rows.Scan(&m.ID, &m.URL, &m.Title, &m.First);
        }));
  }

  interfaces::Deferred<void> StartVisitPublicByURL(const Context& ctx, const std::string& url,
                                                   ArticleVisit visit) const override {
    return interfaces::Deferred<void>(
        [pending = db->Start(ctx, kGetPublicByURL, {url}), visit = std::move(visit)]() mutable {
          return Named(VisitOne(pending.Get(), visit));
        });
  }

  interfaces::Deferred<void> StartVisitNewestExcept(const Context& ctx, const std::string& url,
                                                    std::size_t at_most,
                                                    PreviewVisit visit) const override {
    return VisitPreviews(db->Start(ctx, NewestExceptSQL(Count(at_most)), {url}), std::move(visit));
  }

  interfaces::Deferred<void> StartVisitNeighbours(const Context& ctx, const std::string& url,
                                                  NeighbourVisit visit) const override {
    return interfaces::Deferred<void>(
        [pending = db->Start(ctx, kGetNeighbours, {url}), visit = std::move(visit)]() mutable {
          struct Neighbour {
            bool newer = false;
            models::ArticlePreviewView preview;
          };
          return Named(platform::pg::VisitAll<Neighbour>(
              pending.Get(),
              [](platform::pg::Rows& rows, Neighbour& n) {
                auto& p = n.preview;
                return rows.Scan(&n.newer, &p.ID, &p.URL, &p.PublishTime, &p.Title, &p.PreviewText,
                                 &p.Image);
              },
              [&](const Neighbour& n) { visit(n.newer, n.preview); }));
        });
  }

  interfaces::Deferred<void> StartVisitRelated(const Context& ctx, const std::string& url,
                                               std::size_t at_most,
                                               PreviewVisit visit) const override {
    return VisitPreviews(db->Start(ctx, RelatedSQL(Count(at_most)), {url}), std::move(visit));
  }

 private:
  // The one flag of the statement's one row.
  Result<bool> ReadFlag(const Context& ctx, std::string_view sql,
                        std::initializer_list<platform::pg::Arg> args) const {
    bool flag = false;
    if (auto s = Named(db->QueryRow(ctx, sql, args).Scan(&flag)); !s) return Fail(s.error());
    return flag;
  }

  // A count as the statements bind it.
  static std::int64_t Count(std::size_t n) {
    return static_cast<std::int64_t>(std::min<std::size_t>(n, INT64_MAX));
  }

  // Every row of `pending` (the preview columns) handed to `visit`, when Get is called.
  static interfaces::Deferred<void> VisitPreviews(platform::pg::Pending pending,
                                                  PreviewVisit visit) {
    return interfaces::Deferred<void>(
        [pending = std::move(pending), visit = std::move(visit)]() mutable {
          return Named(platform::pg::VisitAll<models::ArticlePreviewView>(pending.Get(),
                                                                          ScanPreviewView, visit));
        });
  }

  // The first row handed to `visit`, or the query's error, or pg::ErrNoRows itself.
  static Status VisitOne(Result<platform::pg::Rows> rows, const ArticleVisit& visit) {
    // Each failure returns before visit runs, so visit gets a fully scanned row or is not called.
    if (!rows) return Fail(rows.error());
    if (!rows->Next()) return Fail(platform::pg::ErrNoRows);
    models::ArticleView a;
    if (auto s = ScanArticleView(*rows, a); !s) return Fail(s.error());
    // rows belongs to this function and is gone after it returns, so the visitor has to run here,
    // and any text it keeps must be copied out of the view.
    visit(a);
    return {};
  }

  // The first row, or the query's error, or pg::ErrNoRows itself.
  static Result<Article> ReadOne(Result<platform::pg::Rows> rows) {
    if (!rows) return Fail(rows.error());
    if (!rows->Next()) return Fail(platform::pg::ErrNoRows);
    // Article owns its texts, so the result outlives rows, unlike the view in VisitOne.
    Article a;
    if (auto s = ScanArticle(*rows, a); !s) return Fail(s.error());
    return a;
  }

  std::shared_ptr<platform::pg::DB> db;
};

}  // namespace

std::shared_ptr<interfaces::ArticleRepository> NewArticleRepository(
    std::shared_ptr<platform::pg::DB> db) {
  return std::make_shared<articleRepository>(std::move(db));
}

}  // namespace blog::repositories
