// The administration's writes (services/editor) against the real server, without HTTP: all
// or nothing, one link per pair however many saves race, the URL race, the statements in
// their order inside one transaction, and the cache emptied after a commit only.

#include "internal/services/editor/editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include <unistd.h>

#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/cached_page.h"
#include "internal/interfaces/tag_repository.h"
#include "internal/repositories/article/article_repository.h"
#include "internal/repositories/article_source/article_source_repository.h"
#include "internal/repositories/article_tag/article_tag_repository.h"
#include "internal/repositories/old_url/old_url_repository.h"
#include "internal/repositories/revision/revision_repository.h"
#include "internal/repositories/tag/tag_repository.h"
#include "internal/repositories/transactor/transactor.h"
#include "internal/services/body/body.h"
#include "internal/services/cache/cache.h"
#include "internal/services/cache_sync/cache_sync.h"
#include "tests/db/coroutines.h"
#include "tests/db/database_fixture.h"
#include "tests/support/fake_env.h"
#include "tests/support/fake_provider.h"

namespace {

namespace editor = blog::services::editor;
using blog::interfaces::ErrNotFound;
using blog::interfaces::ErrURLTaken;
using blog::models::Article;
using blog::models::Tag;
using blog::testing::DatabaseTest;
using blog::testing::RunCoroutines;
using platform::async::Context;
using platform::error::Status;

class EditorTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    pool_ = OpenPool();
    pool_->SetMaxOpenConns(4);
    // The services a save uses, on the test database.
    provider_.env = std::make_shared<blog::testing::FakeEnv>();
    provider_.cache = blog::services::cache::Init();
    provider_.articles = blog::repositories::NewArticleRepository(pool_);
    provider_.tags = blog::repositories::NewTagRepository(pool_);
    provider_.article_tags = blog::repositories::NewArticleTagRepository(pool_);
    provider_.transactor = blog::repositories::NewTransactor(pool_);
    provider_.old_urls = blog::repositories::NewOldURLRepository(pool_);
    provider_.article_sources = blog::repositories::NewArticleSourceRepository(pool_);
    provider_.revisions = blog::repositories::NewRevisionRepository(pool_);
    auto pipeline = blog::services::body::Init({});
    ASSERT_TRUE(pipeline) << pipeline.error().Text();
    provider_.body_pipeline = *pipeline;
    for (std::int64_t id : {1, 2, 3}) {  // ids 1 to 3: the ids restart with each test
      MustExec("INSERT INTO tag (url, tag) VALUES ($1, $2)",
               {"t" + std::to_string(id), "Тег " + std::to_string(id)});
    }
  }

  // Every article's body: HTML, which the pipeline leaves as it is.
  inline static const blog::models::Source kBody{blog::models::SourceFormat::kHTML, "<p>Текст</p>"};

  // ID is left unset, as suits an add; a test that saves an existing article fills it in from the
  // id the add returned.
  static Article Sample(const std::string& url) {
    Article a;
    a.URL = url;
    a.Title = "Статья " + url;
    a.PublishTime = *platform::time::ParseRFC3339("2026-12-20T10:30:00+03:00");
    a.Text = "<p>Текст</p>";
    a.IsActive = true;
    return a;
  }

  std::string Text(const std::string& sql) {
    std::string text;
    EXPECT_TRUE(pool_->QueryRow(Context::Background(), sql).Scan(&text)) << sql;
    return text;
  }
  std::int64_t Count(const std::string& sql) {
    std::int64_t n = -1;
    EXPECT_TRUE(pool_->QueryRow(Context::Background(), sql).Scan(&n)) << sql;
    return n;
  }
  // The article's linked tag ids, ascending, repeats kept.
  std::vector<std::int64_t> Links(std::int64_t article) {
    std::vector<std::int64_t> ids;
    auto rows =
        pool_->Query(Context::Background(),
                     "SELECT tag_id FROM article_tag WHERE article_id = $1 ORDER BY 1", {article});
    EXPECT_TRUE(rows);
    while (rows && rows->Next()) {
      std::int64_t id = 0;
      EXPECT_TRUE(rows->Scan(&id));
      ids.push_back(id);
    }
    return ids;
  }
  std::uint64_t Generation() { return provider_.GetCacheService()->Generation(); }

  std::shared_ptr<platform::pg::DB> pool_;
  blog::testing::FakeProvider provider_;
};

// For calls made on the test's own thread; bodies run by RunCoroutines must use the context they
// are handed.
const Context kBackground = Context::Background();

TEST_F(EditorTest, AnAddWhoseLinkFailsStoresNothing) {
  MustExec("DELETE FROM tag WHERE id = 3");  // deleted in another tab
  const std::int64_t chosen[] = {1, 3};
  const auto generation = Generation();
  auto added = editor::AddArticle(provider_, kBackground, Sample("fresh"), kBody, chosen);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), blog::interfaces::ErrTagGone()) << added.error().Text();
  EXPECT_EQ(Count("SELECT count(*) FROM article"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM article_tag"), 0);
  EXPECT_EQ(Generation(), generation);  // nothing stored, nothing flushed
  // The form sent again without the vanished tag is no "URL taken".
  const std::int64_t one[] = {1};
  auto again = editor::AddArticle(provider_, kBackground, Sample("fresh"), kBody, one);
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(Links(*again), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(Generation(), generation + 1);
}

TEST_F(EditorTest, SimultaneousIdenticalSavesStoreEachLinkOnce) {
  auto id = editor::AddArticle(provider_, kBackground, Sample("same"), kBody,
                               std::vector<std::int64_t>{1});
  ASSERT_TRUE(id);
  Article changed = Sample("same");
  changed.ID = *id;
  changed.Title = "Одинаковая правка";
  const std::int64_t chosen[] = {2, 3, 2};
  std::atomic<int> failed{0};
  RunCoroutines(4, 20, [&](const Context& ctx, int) {
    if (auto st = editor::SaveArticle(provider_, ctx, changed, kBody, chosen); !st) {
      ADD_FAILURE() << st.error().Text();
      ++failed;
    }
  });
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(Links(*id), (std::vector<std::int64_t>{2, 3}));
}

TEST_F(EditorTest, OfSimultaneousAddsOfOneURLOneStoresTheRestAreTaken) {
  std::atomic<int> stored{0}, taken{0};
  const std::int64_t chosen[] = {1, 2};
  RunCoroutines(4, 12, [&](const Context& ctx, int) {
    auto added = editor::AddArticle(provider_, ctx, Sample("race"), kBody, chosen);
    if (added) {
      ++stored;
    } else if (added.error() == ErrURLTaken()) {
      ++taken;
    } else {
      ADD_FAILURE() << added.error().Text();
    }
  });
  EXPECT_EQ(stored.load(), 1);
  EXPECT_EQ(taken.load(), 11);
  EXPECT_EQ(Count("SELECT count(*) FROM article"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM article_tag"), 2);  // no links of a refused add
}

// The repositories' statements as they always were, with the old address kept before the
// update and the note of the article's schedule at the end, inside BEGIN, the row lock and
// COMMIT; the cache emptied once, after the commit, and never
// for a save that did not commit.
TEST_F(EditorTest, ASaveIsOneTransactionThenOneFlush) {
  auto id = editor::AddArticle(provider_, kBackground, Sample("mine"), kBody,
                               std::vector<std::int64_t>{1, 2});
  ASSERT_TRUE(id);
  ASSERT_TRUE(editor::AddArticle(provider_, kBackground, Sample("theirs"), kBody, {}));
  Article a = Sample("mine");
  a.ID = *id;
  const std::int64_t chosen[] = {2, 3};
  auto generation = Generation();
  auto mark = tdb_->LogEnd();
  ASSERT_TRUE(editor::SaveArticle(provider_, kBackground, a, kBody, chosen));
  EXPECT_EQ(StatementTexts(mark),
            (std::vector<std::string>{
                "BEGIN", "SELECT url FROM article WHERE id = $1 FOR UPDATE",
                "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, "
                "meta_desc, is_active, greatest(publish_time, updated_at) FROM article WHERE id = "
                "$1 LIMIT 1",
                "SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND "
                "at.article_id = $1",
                "INSERT INTO article_revision (article_id,title,format,source,saved_at) SELECT "
                "a.id, a.title, coalesce(s.format, 'html'), coalesce(s.source, a.text), "
                "coalesce(s.saved_at, now()) FROM article a LEFT JOIN article_source s ON "
                "s.article_id = a.id WHERE a.id = $1 AND (a.title, coalesce(s.format, 'html'), "
                "coalesce(s.source, a.text)) IS DISTINCT FROM ($2, $3, $4)",
                "DELETE FROM article_revision WHERE article_id = $1 AND id NOT IN (SELECT id FROM "
                "article_revision WHERE article_id = $1 ORDER BY id DESC LIMIT $2)",
                "WITH taken AS (DELETE FROM article_old_url WHERE url = $2) INSERT INTO "
                "article_old_url (url, article_id) SELECT url, id FROM article WHERE id = $1 AND "
                "url <> $2 FOR UPDATE ON CONFLICT (url) DO UPDATE SET article_id = "
                "EXCLUDED.article_id",
                "UPDATE article SET url = $1, publish_time = $2, title = $3, image = $4, text = "
                "$5, preview_text = $6, meta_keywords = $7, meta_desc = $8, is_active = $9, "
                "updated_at = now() WHERE id = $10",
                "INSERT INTO article_source (article_id,format,source,saved_at) VALUES "
                "($1,$2,$3,now()) ON CONFLICT (article_id) DO UPDATE SET format = "
                "EXCLUDED.format, source = EXCLUDED.source, saved_at = EXCLUDED.saved_at",
                "INSERT INTO article_tag (article_id,tag_id) VALUES ($1,$2)",
                "DELETE FROM article_tag WHERE article_id = $1 AND tag_id IN ($2)",
                "UPDATE article a SET scheduled = a.is_active AND a.publish_time > now(), "
                "first_public_at = coalesce(a.first_public_at, CASE WHEN a.is_active AND "
                "a.publish_time <= now() THEN now() END) FROM article o WHERE a.id = $1 AND o.id "
                "= a.id RETURNING o.first_public_at IS NULL AND a.first_public_at IS NOT NULL",
                "COMMIT"}));
  EXPECT_EQ(Generation(), generation + 1);
  EXPECT_EQ(Links(*id), (std::vector<std::int64_t>{2, 3}));

  struct Case {
    const char* name;
    Article article;
    platform::error::Error want;
  };
  Article taken = a;
  taken.URL = "theirs";
  Article gone = a;
  gone.ID = *id + 100;
  for (const Case& c :
       {Case{"URL of another", taken, ErrURLTaken()}, Case{"article gone", gone, ErrNotFound()}}) {
    generation = Generation();
    mark = tdb_->LogEnd();
    const std::int64_t other[] = {1};
    auto st = editor::SaveArticle(provider_, kBackground, c.article, kBody, other);
    ASSERT_FALSE(st) << c.name;
    EXPECT_TRUE(st.error() == c.want) << c.name << ": " << st.error().Text();
    const auto texts = StatementTexts(mark);
    ASSERT_FALSE(texts.empty()) << c.name;
    EXPECT_EQ(texts.back(), "ROLLBACK") << c.name;
    EXPECT_EQ(Generation(), generation) << c.name;
  }
  EXPECT_EQ(Links(*id), (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(Count("SELECT count(*) FROM article WHERE url = 'mine'"), 1);
}

// The body is stored as the pipeline made it, the source beside it as written; a save
// replaces both, and the source row goes with its article.
TEST_F(EditorTest, TheTextIsTheRenderedSourceKeptBeside) {
  const blog::models::Source markdown{blog::models::SourceFormat::kMarkdown, "Код: `a < b`\n"};
  auto id = editor::AddArticle(provider_, kBackground, Sample("md"), markdown, {});
  ASSERT_TRUE(id) << id.error().Text();
  const std::string where = " WHERE article_id = " + std::to_string(*id);
  EXPECT_EQ(Text("SELECT text FROM article WHERE id = " + std::to_string(*id)),
            "<p>Код: <code>a &lt; b</code></p>\n");
  EXPECT_EQ(Text("SELECT format || ':' || source FROM article_source" + where),
            "markdown:Код: `a < b`\n");

  Article a = Sample("md");
  a.ID = *id;
  a.Text = "ignored: the source makes the text";
  ASSERT_TRUE(editor::SaveArticle(provider_, kBackground, a, kBody, {}));
  EXPECT_EQ(Text("SELECT text FROM article WHERE id = " + std::to_string(*id)), "<p>Текст</p>");
  EXPECT_EQ(Text("SELECT format || ':' || source FROM article_source" + where),
            "html:<p>Текст</p>");

  ASSERT_TRUE(editor::DeleteArticle(provider_, kBackground, *id));
  EXPECT_EQ(Count("SELECT count(*) FROM article_source" + where), 0);
}

// A save that changes the title or the body keeps the version it replaces, with the time that
// version was saved; one that changes neither keeps nothing; only the newest 50 stay.
TEST_F(EditorTest, ASaveKeepsTheVersionItReplaces) {
  // Stored before sources were kept: its text is its HTML source.
  MustExec(
      "INSERT INTO article (url, publish_time, title, text, is_active) VALUES ('old', "
      "'2026-01-01T00:00:00Z', 'Старое', '<p>Было</p>', true)");
  const std::int64_t id = Count("SELECT id FROM article WHERE url = 'old'");
  Article a = Sample("old");
  a.ID = id;
  const blog::models::Source first{blog::models::SourceFormat::kMarkdown, "Стало"};
  ASSERT_TRUE(editor::SaveArticle(provider_, kBackground, a, first, {}));
  const std::string of = " FROM article_revision WHERE article_id = " + std::to_string(id);
  EXPECT_EQ(Text("SELECT string_agg(title || '|' || format || '|' || source, ',')" + of),
            "Старое|html|<p>Было</p>");

  // The same again (other fields may change): nothing more to keep.
  a.IsActive = false;
  ASSERT_TRUE(editor::SaveArticle(provider_, kBackground, a, first, {}));
  EXPECT_EQ(Count("SELECT count(*)" + of), 1);

  // A new title keeps the Markdown version, saved when its save ran.
  a.Title = "Новое";
  ASSERT_TRUE(editor::SaveArticle(provider_, kBackground, a, first, {}));
  EXPECT_EQ(
      Text("SELECT title || '|' || format || '|' || source" + of + " ORDER BY id DESC LIMIT 1"),
      "Статья old|markdown|Стало");
  EXPECT_EQ(Count("SELECT count(*)" + of + " AND saved_at = (SELECT max(saved_at)" + of + ")"), 1);

  // 55 more saves: the newest 50 versions stay.
  for (int i = 0; i < 55; ++i) {
    const blog::models::Source next{blog::models::SourceFormat::kMarkdown, "v" + std::to_string(i)};
    ASSERT_TRUE(editor::SaveArticle(provider_, kBackground, a, next, {}));
  }
  EXPECT_EQ(Count("SELECT count(*)" + of), 50);
  EXPECT_EQ(Text("SELECT source" + of + " ORDER BY id DESC LIMIT 1"), "v53");
  EXPECT_EQ(Text("SELECT source" + of + " ORDER BY id LIMIT 1"), "v4");
}

TEST_F(EditorTest, ADeletionTakesTheLinksThenTheArticle) {
  auto id = editor::AddArticle(provider_, kBackground, Sample("doomed"), kBody,
                               std::vector<std::int64_t>{1});
  ASSERT_TRUE(id);
  const auto mark = tdb_->LogEnd();
  ASSERT_TRUE(editor::DeleteArticle(provider_, kBackground, *id));
  EXPECT_EQ(StatementTexts(mark),
            (std::vector<std::string>{"BEGIN", "SELECT url FROM article WHERE id = $1 FOR UPDATE",
                                      "DELETE FROM article_tag WHERE article_id = $1",
                                      "DELETE FROM article WHERE id = $1", "COMMIT"}));
  EXPECT_EQ(Count("SELECT count(*) FROM article"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM article_tag"), 0);
  // A second deletion, its lookup made before the first, finds nothing and succeeds.
  EXPECT_TRUE(editor::DeleteArticle(provider_, kBackground, *id));
}

TEST_F(EditorTest, TagWritesNameATakenURL) {
  const auto generation = Generation();
  auto taken = editor::AddTag(provider_, kBackground, Tag{0, "Другой", "t1"});
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error() == ErrURLTaken());
  auto moved = editor::SaveTag(provider_, kBackground, Tag{2, "Второй", "t1"});
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error() == ErrURLTaken());
  EXPECT_EQ(Generation(), generation);
  ASSERT_TRUE(editor::SaveTag(provider_, kBackground, Tag{2, "Второй", "second"}));
  ASSERT_TRUE(editor::DeleteTag(provider_, kBackground, 3));
  EXPECT_EQ(Generation(), generation + 2);
  EXPECT_EQ(Count("SELECT count(*) FROM tag WHERE url = 'second'"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM tag"), 2);
}

// The old addresses (url -> the id of the article or tag it leads to) through a run of saves:
// a chain of changes leads to the address of now, an address taken is no one's old one, a
// refused save changes none, a deletion takes them along.
TEST_F(EditorTest, SavesKeepTheOldAddresses) {
  const auto old_urls = [&](const std::string& table, const std::string& id) {
    std::vector<std::string> out;
    auto rows =
        pool_->Query(kBackground, "SELECT url || ' ' || " + id + " FROM " + table + " ORDER BY 1");
    EXPECT_TRUE(rows);
    while (rows && rows->Next()) {
      std::string row;
      EXPECT_TRUE(rows->Scan(&row));
      out.push_back(row);
    }
    return out;
  };
  const auto articles = [&] { return old_urls("article_old_url", "article_id"); };
  const auto tags = [&] { return old_urls("tag_old_url", "tag_id"); };
  const auto save = [&](std::int64_t id, const std::string& url) {
    Article a = Sample(url);
    a.ID = id;
    return editor::SaveArticle(provider_, kBackground, a, kBody, {});
  };
  using V = std::vector<std::string>;

  auto first = editor::AddArticle(provider_, kBackground, Sample("a"), kBody, {});
  auto second = editor::AddArticle(provider_, kBackground, Sample("x"), kBody, {});
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(save(*first, "a"));  // unchanged: nothing to keep
  EXPECT_EQ(articles(), V{});
  ASSERT_TRUE(save(*first, "b"));
  ASSERT_TRUE(save(*first, "c"));
  EXPECT_EQ(articles(), (V{"a 1", "b 1"}));
  ASSERT_TRUE(save(*first, "a"));  // back to its first address
  EXPECT_EQ(articles(), (V{"b 1", "c 1"}));
  ASSERT_TRUE(editor::AddArticle(provider_, kBackground, Sample("b"), kBody, {}));
  ASSERT_TRUE(save(*second, "c"));
  EXPECT_EQ(articles(), (V{"x 2"}));
  auto refused = save(*second, "a");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error() == ErrURLTaken());
  EXPECT_EQ(articles(), (V{"x 2"}));
  ASSERT_TRUE(editor::DeleteArticle(provider_, kBackground, *second));
  EXPECT_EQ(articles(), V{});

  ASSERT_TRUE(editor::SaveTag(provider_, kBackground, Tag{1, "Один", "one"}));
  ASSERT_TRUE(editor::SaveTag(provider_, kBackground, Tag{1, "Один", "first"}));
  EXPECT_EQ(tags(), (V{"one 1", "t1 1"}));
  ASSERT_TRUE(editor::AddTag(provider_, kBackground, Tag{0, "Новый", "t1"}));
  EXPECT_EQ(tags(), (V{"one 1"}));
  ASSERT_TRUE(editor::DeleteTag(provider_, kBackground, 1));
  EXPECT_EQ(tags(), V{});
}

// With the caches' coherence on, the flush is announced as the transaction's last statement,
// heard by another instance once it commits; a save that fails announces nothing.
TEST_F(EditorTest, TheFlushIsAnnouncedInsideTheTransaction) {
  auto env = std::make_shared<blog::testing::FakeEnv>();
  for (auto [field, var] :
       {std::pair{&env->DBHost, "BLOG_TEST_PG_HOST"}, std::pair{&env->DBPort, "BLOG_TEST_PG_PORT"},
        std::pair{&env->DBUser, "BLOG_TEST_PG_USER"},
        std::pair{&env->DBPassword, "BLOG_TEST_PG_PASSWORD"}}) {
    const char* value = std::getenv(var);
    *field = value ? value : "";
  }
  env->DBName = tdb_->Name();
  const std::string channel = "editor_test_" + std::to_string(::getpid());
  auto mine = blog::services::cache_sync::Init(env, provider_.GetCacheService(), pool_,
                                               {.channel = channel});
  ASSERT_TRUE(mine) << mine.error().Text();
  provider_.cache_sync = *mine;
  auto other_cache = blog::services::cache::Init();
  auto other = blog::services::cache_sync::Init(env, other_cache, pool_, {.channel = channel});
  ASSERT_TRUE(other) << other.error().Text();

  auto mark = tdb_->LogEnd();
  ASSERT_TRUE(editor::AddArticle(provider_, kBackground, Sample("told"), kBody, {}));
  const auto logged = tdb_->Statements(mark);
  ASSERT_GE(logged.size(), 3u);
  EXPECT_EQ(logged[logged.size() - 2].text, "SELECT pg_notify($1, $2)");
  EXPECT_EQ(logged[logged.size() - 2].params,
            (std::vector<std::optional<std::string>>{channel, (*mine)->InstanceID() + " 1"}));
  EXPECT_EQ(logged.back().text, "COMMIT");
  for (int i = 0; i < 2000 && (*other)->GetStats().heard == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ((*other)->GetStats().heard, 1);
  EXPECT_EQ(other_cache->Generation(), 1u);

  mark = tdb_->LogEnd();
  auto taken = editor::AddArticle(provider_, kBackground, Sample("told"), kBody, {});
  ASSERT_FALSE(taken);
  const auto texts = StatementTexts(mark);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "SELECT pg_notify($1, $2)"), 0);
  EXPECT_EQ(texts.back(), "ROLLBACK");
  EXPECT_EQ((*mine)->GetStats().announced, 1);
  (*mine)->Stop();
  (*other)->Stop();
}

// Scheduled publishing. An article's publication state as the saves and the switch leave it:
// whether it waits for its time, and whether (and when) it first became public.
struct PublicationState {
  bool scheduled = false;
  std::optional<std::string> first_public;  // first_public_at as text; nullopt: never public
  bool operator==(const PublicationState&) const = default;
};

constexpr std::chrono::minutes kHour{60};

class PublicationTest : public EditorTest {
 protected:
  PublicationState State(std::int64_t id) {
    PublicationState s;
    auto row = pool_->QueryRow(
        kBackground, "SELECT scheduled, first_public_at::text FROM article WHERE id = $1", {id});
    EXPECT_TRUE(row.Scan(&s.scheduled, &s.first_public));
    return s;
  }
  // Sample(url), published (or a draft) for the clock's time plus `from_now`.
  static Article At(const std::string& url, bool active, std::chrono::minutes from_now) {
    Article a = Sample(url);
    a.IsActive = active;
    a.PublishTime = platform::time::Time(platform::time::Now().instant() + from_now, 0);
    return a;
  }
  // The scheduled article's time comes, as the clock would bring it: the row is left scheduled.
  void Arrive(std::int64_t id) {
    MustExec("UPDATE article SET publish_time = now() - interval '1 minute' WHERE id = $1", {id});
  }
  // The articles a switch made public, as "url first" or "url again", sorted.
  static std::vector<std::string> Made(
      const platform::error::Result<std::vector<blog::interfaces::MadePublic>>& made) {
    std::vector<std::string> out;
    EXPECT_TRUE(made) << made.error().Text();
    if (!made) return out;
    for (const auto& m : *made) out.push_back(m.URL + (m.First ? " first" : " again"));
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Each case saves one article in turn (an add, then changes), published for a time to come
// or gone by, or as a draft; the state after the last save.
TEST_F(PublicationTest, SavesSettleTheSchedule) {
  struct Step {
    bool active;
    std::chrono::minutes from_now;  // the publish time
  };
  constexpr std::chrono::minutes kDay{24 * 60};
  const Step past{true, -kDay}, future{true, kDay}, draft_past{false, -kDay},
      draft_future{false, kDay};
  struct Case {
    const char* name;
    std::vector<Step> saves;
    bool scheduled;
    bool ever_public;
  };
  const Case cases[] = {
      {"published at once", {past}, false, true},
      {"published for a time to come", {future}, true, false},
      {"a draft for a time to come is no schedule", {draft_future}, false, false},
      {"a draft published", {draft_past, past}, false, true},
      {"a draft scheduled", {draft_past, future}, true, false},
      {"a schedule given up for a draft", {future, draft_future}, false, false},
      {"a schedule moved to now", {future, past}, false, true},
      {"a public article moved to a time to come", {past, future}, true, true},
      {"unpublished after it was public", {past, draft_past}, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = "case-" + std::to_string(++n);
    auto id = editor::AddArticle(provider_, kBackground,
                                 At(url, c.saves[0].active, c.saves[0].from_now), kBody, {});
    ASSERT_TRUE(id) << id.error().Text();
    const PublicationState first_state = State(*id);
    for (std::size_t i = 1; i < c.saves.size(); ++i) {
      Article a = At(url, c.saves[i].active, c.saves[i].from_now);
      a.ID = *id;
      ASSERT_TRUE(editor::SaveArticle(provider_, kBackground, a, kBody, {}));
    }
    const PublicationState state = State(*id);
    EXPECT_EQ(state.scheduled, c.scheduled);
    EXPECT_EQ(state.first_public.has_value(), c.ever_public);
    // A first publication is recorded once: a later save never moves it.
    if (first_state.first_public) {
      EXPECT_EQ(state.first_public, first_state.first_public);
    }
  }
}

// A save records when it changed the article; an add leaves that open (not changed since).
TEST_F(PublicationTest, SavesRecordTheirTime) {
  auto id = editor::AddArticle(provider_, kBackground, Sample("dated"), kBody, {});
  ASSERT_TRUE(id);
  EXPECT_EQ(Count("SELECT count(*) FROM article WHERE updated_at IS NULL"), 1);
  Article a = Sample("dated");
  a.ID = *id;
  ASSERT_TRUE(editor::SaveArticle(provider_, kBackground, a, kBody, {}));
  EXPECT_EQ(Count("SELECT count(*) FROM article WHERE updated_at > now() - interval '1 minute'"),
            1);
}

// Nothing due: no transaction, no flush. Due: made public once, with the cache emptied once;
// an article public before comes out again without a second first publication.
TEST_F(PublicationTest, TheSwitchMakesDueArticlesPublicOnce) {
  auto soon = editor::AddArticle(provider_, kBackground, At("soon", true, kHour), kBody, {});
  auto later = editor::AddArticle(provider_, kBackground, At("later", true, 24 * kHour), kBody, {});
  auto again =
      editor::AddArticle(provider_, kBackground, At("again", true, -24 * kHour), kBody, {});
  ASSERT_TRUE(soon && later && again);
  Article moved = At("again", true, kHour);
  moved.ID = *again;
  ASSERT_TRUE(editor::SaveArticle(provider_, kBackground, moved, kBody, {}));
  const PublicationState again_before = State(*again);

  auto generation = Generation();
  auto mark = tdb_->LogEnd();
  EXPECT_EQ(Made(editor::PublishDue(provider_, kBackground)), std::vector<std::string>{});
  EXPECT_EQ(StatementTexts(mark), std::vector<std::string>{});  // the question alone
  EXPECT_EQ(Generation(), generation);

  Arrive(*soon);
  Arrive(*again);
  EXPECT_EQ(Made(editor::PublishDue(provider_, kBackground)),
            (std::vector<std::string>{"again again", "soon first"}));
  EXPECT_EQ(Generation(), generation + 1);
  EXPECT_EQ(State(*soon).scheduled, false);
  EXPECT_TRUE(State(*soon).first_public);
  EXPECT_EQ(State(*again), (PublicationState{false, again_before.first_public}));
  EXPECT_EQ(State(*later), (PublicationState{true, std::nullopt}));

  EXPECT_EQ(Made(editor::PublishDue(provider_, kBackground)), std::vector<std::string>{});
  EXPECT_EQ(Generation(), generation + 1);
}

// However many instances run the switch at once, each due article is made public by one of
// them, and the cache flushed once.
TEST_F(PublicationTest, SimultaneousSwitchesDoTheWorkOnce) {
  auto id = editor::AddArticle(provider_, kBackground, At("race", true, kHour), kBody, {});
  ASSERT_TRUE(id);
  Arrive(*id);
  const auto generation = Generation();
  std::atomic<int> made{0};
  RunCoroutines(4, 16, [&](const Context& ctx, int) {
    auto switched = editor::PublishDue(provider_, ctx);
    ASSERT_TRUE(switched) << switched.error().Text();
    made += static_cast<int>(switched->size());
  });
  EXPECT_EQ(made.load(), 1);
  EXPECT_EQ(Generation(), generation + 1);
}

// The switch gives way: to another instance's switch (its lock) and to a save that holds the
// article's row; it does the work on a later turn.
TEST_F(PublicationTest, TheSwitchGivesWayToAnotherSwitchAndToASave) {
  auto id = editor::AddArticle(provider_, kBackground, At("held", true, kHour), kBody, {});
  ASSERT_TRUE(id);
  Arrive(*id);
  auto other = OpenPool();
  struct Holder {
    const char* name;
    std::string sql;
  };
  const Holder holders[] = {
      {"another switch", "SELECT pg_try_advisory_xact_lock(72530402)"},
      {"a save", "SELECT id FROM article WHERE id = " + std::to_string(*id) + " FOR UPDATE"},
  };
  const auto generation = Generation();
  for (const auto& h : holders) {
    SCOPED_TRACE(h.name);
    auto tx = other->Begin(kBackground);
    ASSERT_TRUE(tx) << tx.error().Text();
    ASSERT_TRUE(other->Exec((*tx)->Context(), h.sql));
    EXPECT_EQ(Made(editor::PublishDue(provider_, kBackground)), std::vector<std::string>{});
    EXPECT_EQ(Generation(), generation);
    EXPECT_TRUE(State(*id).scheduled);
  }  // each holder rolls back as it goes
  EXPECT_EQ(Made(editor::PublishDue(provider_, kBackground)),
            std::vector<std::string>{"held first"});
}

// A save that changes the body alone (and the head's texts) empties only the pages that show
// it: the article's own, the feeds of the site and of its tags, the sitemap; the lists and the
// other articles' pages stay. Any other change empties every page.
TEST_F(EditorTest, ASaveOfTheBodyAloneEmptiesOnlyThePagesThatShowIt) {
  auto id = editor::AddArticle(provider_, kBackground, Sample("mine"), kBody,
                               std::vector<std::int64_t>{1});
  ASSERT_TRUE(id);
  const auto& cache = provider_.GetCacheService();
  const auto fill = [&] {
    for (const char* key :
         {"articlemine", "articlemine blog.example", "rss.xml", "tagt1/rss.xml", "sitemap.xml",
          "all-preview-articles", "articletheirs", "tagt1", "tagt2/rss.xml"}) {
      ASSERT_TRUE(cache->Set(
          key, std::make_shared<const blog::interfaces::CachedPage>(platform::tmpl::Value::Map({})),
          cache->Generation()));
    }
  };
  fill();
  Article a = Sample("mine");
  a.ID = *id;
  a.MetaDescription = "О чём статья";
  const blog::models::Source body{blog::models::SourceFormat::kHTML, "<p>Новый текст</p>"};
  const std::int64_t same_tags[] = {1};
  ASSERT_TRUE(editor::SaveArticle(provider_, kBackground, a, body, same_tags));
  for (const char* gone :
       {"articlemine", "articlemine blog.example", "rss.xml", "tagt1/rss.xml", "sitemap.xml"}) {
    EXPECT_EQ(cache->Get(gone), nullptr) << gone;
  }
  for (const char* kept : {"all-preview-articles", "articletheirs", "tagt1", "tagt2/rss.xml"}) {
    EXPECT_NE(cache->Get(kept), nullptr) << kept;
  }
  EXPECT_EQ(cache->GetStats().partial_flushes, 1u);
  EXPECT_EQ(Text("SELECT text FROM article WHERE url = 'mine'"), "<p>Новый текст</p>");

  struct Case {
    const char* name;
    void (*change)(Article&);
    std::vector<std::int64_t> tags;
  };
  const Case cases[] = {
      {"title", [](Article& x) { x.Title += "!"; }, {1}},
      {"preview", [](Article& x) { x.PreviewText = "Превью"; }, {1}},
      {"picture", [](Article& x) { x.Image = "/img/x.png"; }, {1}},
      {"date",
       [](Article& x) { x.PublishTime = *platform::time::ParseRFC3339("2026-12-21T10:30:00Z"); },
       {1}},
      {"state", [](Article& x) { x.IsActive = false; }, {1}},
      {"tags", [](Article&) {}, {1, 2}},
      {"address", [](Article& x) { x.URL = "moved"; }, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill();
    Article changed = a;
    c.change(changed);
    const auto flushes = cache->GetStats().flushes;
    ASSERT_TRUE(editor::SaveArticle(provider_, kBackground, changed, body, c.tags));
    EXPECT_EQ(cache->GetStats().flushes, flushes + 1);
    EXPECT_EQ(cache->Get("all-preview-articles"), nullptr);
    EXPECT_EQ(cache->Get("articletheirs"), nullptr);
    a = changed;
  }
}

}  // namespace
