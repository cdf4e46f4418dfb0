// The administration's writes (services/editor) against the real server, without HTTP: all
// or nothing, one link per pair however many saves race, the URL race, the statements in
// their order inside one transaction, and the cache emptied after a commit only.

#include "internal/services/editor/editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/tag_repository.h"
#include "internal/repositories/article/article_repository.h"
#include "internal/repositories/article_tag/article_tag_repository.h"
#include "internal/repositories/tag/tag_repository.h"
#include "internal/repositories/transactor/transactor.h"
#include "internal/services/cache/cache.h"
#include "tests/db/coroutines.h"
#include "tests/db/test_database.h"
#include "tests/support/fake_env.h"

namespace {

namespace editor = blog::services::editor;
using blog::interfaces::ErrNotFound;
using blog::interfaces::ErrURLTaken;
using blog::models::Article;
using blog::models::Tag;
using blog::testing::RunCoroutines;
using blog::testing::TestDatabase;
using platform::async::Context;
using platform::error::Status;

// The services a save uses, on the test database.
class TestProvider final : public blog::interfaces::ServiceProvider {
 public:
  // The three repositories and the transactor share one pool, so a transaction begun by the
  // transactor runs on the same database that the repositories write to.
  explicit TestProvider(std::shared_ptr<platform::pg::DB> db)
      : env_(std::make_shared<blog::testing::FakeEnv>()),
        cache_(blog::services::cache::Init()),
        articles_(blog::repositories::NewArticleRepository(db)),
        tags_(blog::repositories::NewTagRepository(db)),
        links_(blog::repositories::NewArticleTagRepository(db)),
        transactor_(blog::repositories::NewTransactor(db)) {}

  const std::shared_ptr<const blog::interfaces::Env>& GetEnvService() const override {
    return env_;
  }
  const std::shared_ptr<blog::interfaces::Cache>& GetCacheService() const override {
    return cache_;
  }
  // The mailer is never set here, so a caller receives a reference to a null pointer; the same
  // holds for the mail queue, the reader repository and the pipeliner.
  const std::shared_ptr<blog::interfaces::Mailer>& GetMailerService() const override {
    return mailer_;
  }
  const std::shared_ptr<blog::interfaces::ArticleRepository>& GetArticleRepository()
      const override {
    return articles_;
  }
  const std::shared_ptr<blog::interfaces::TagRepository>& GetTagRepository() const override {
    return tags_;
  }
  const std::shared_ptr<blog::interfaces::ArticleTagRepository>& GetArticleTagRepository()
      const override {
    return links_;
  }
  const std::shared_ptr<blog::interfaces::Transactor>& GetTransactor() const override {
    return transactor_;
  }
  // Not used by the saves.
  const std::shared_ptr<blog::interfaces::Pipeliner>& GetPipeliner() const override {
    return pipeliner_;
  }
  // Not used by the saves.
  const std::shared_ptr<blog::interfaces::MailQueue>& GetMailQueueService() const override {
    return mail_queue_;
  }
  const std::shared_ptr<blog::interfaces::ReaderRepository>& GetReaderRepository() const override {
    return readers_;
  }

 private:
  // The getters return references to these members, so the provider must outlive every reference
  // taken from it.
  std::shared_ptr<const blog::interfaces::Env> env_;
  std::shared_ptr<blog::interfaces::Cache> cache_;
  std::shared_ptr<blog::interfaces::Mailer> mailer_;
  std::shared_ptr<blog::interfaces::ArticleRepository> articles_;
  std::shared_ptr<blog::interfaces::TagRepository> tags_;
  std::shared_ptr<blog::interfaces::ArticleTagRepository> links_;
  std::shared_ptr<blog::interfaces::Transactor> transactor_;
  std::shared_ptr<blog::interfaces::MailQueue> mail_queue_;
  std::shared_ptr<blog::interfaces::ReaderRepository> readers_;
  std::shared_ptr<blog::interfaces::Pipeliner> pipeliner_;
};

// SetUp empties the database, then builds a new pool and a new provider, so each test also starts
// with a cache of its own. When the database cannot be had, the fatal failure keeps GoogleTest
// from running the test body, which would otherwise use null pointers.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = TestDatabase::Get();
    if (!db) GTEST_FAIL() << db.error().Text();
    tdb_ = *db;
    tdb_->Reset();
    pool_ = tdb_->Open();
    // At most four transactions hold a connection at once; in the tests that start 12 or 20
    // coroutines the others have to wait for the pool.
    pool_->SetMaxOpenConns(4);
    provider_ = std::make_unique<TestProvider>(pool_);
    for (std::int64_t id : {1, 2, 3}) {  // ids 1 to 3: the ids restart with each test
      // The URL follows the id, so id 1 gets t1, the URL that the tag test collides with.
      tdb_->MustExec("INSERT INTO tag (url, tag) VALUES ($1, $2)",
                     {"t" + std::to_string(id), "Тег " + std::to_string(id)});
    }
  }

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

  std::int64_t Count(const std::string& sql) {
    // Starts at -1 so that a failed query cannot pass for a count of 0, which several tests
    // expect.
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
    // A failed query is reported above and yields an empty list, since rows is tested before it is
    // used.
    while (rows && rows->Next()) {
      std::int64_t id = 0;
      EXPECT_TRUE(rows->Scan(&id));
      ids.push_back(id);
    }
    return ids;
  }
  // The mark has to be taken with LogMark just before the call under test, or the statements that
  // prepared the data would be in the list too.
  std::vector<std::string> Texts(std::size_t mark) {
    std::vector<std::string> out;
    for (auto& s : tdb_->StatementsSince(mark)) out.push_back(std::move(s.text));
    return out;
  }
  // Grows by one with each flush, so tests compare it with an earlier reading: unchanged means no
  // flush, plus one means exactly one.
  std::uint64_t Generation() { return provider_->GetCacheService()->Generation(); }

  // Not owned: the fixture never frees the database that Get returned.
  TestDatabase* tdb_ = nullptr;
  std::shared_ptr<platform::pg::DB> pool_;
  std::unique_ptr<TestProvider> provider_;
};

// For calls made on the test's own thread; bodies run by RunCoroutines must use the context they
// are handed.
const Context kBackground = Context::Background();

TEST_F(EditorTest, AnAddWhoseLinkFailsStoresNothing) {
  tdb_->MustExec("DELETE FROM tag WHERE id = 3");  // deleted in another tab
  // Tag 1 still exists, so the add can fail only on tag 3, and an empty article_tag afterwards
  // shows that nothing of the valid link was kept either.
  const std::int64_t chosen[] = {1, 3};
  const auto generation = Generation();
  auto added = editor::AddArticle(*provider_, kBackground, Sample("fresh"), chosen);
  ASSERT_FALSE(added);
  // 23503 is PostgreSQL's foreign key violation: the error of the link insert reaches the caller
  // unchanged instead of being turned into ErrURLTaken.
  EXPECT_EQ(platform::pg::SQLState(added.error()), "23503") << added.error().Text();
  EXPECT_EQ(Count("SELECT count(*) FROM article"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM article_tag"), 0);
  EXPECT_EQ(Generation(), generation);  // nothing stored, nothing flushed
  // The form sent again without the vanished tag is no "URL taken".
  const std::int64_t one[] = {1};
  auto again = editor::AddArticle(*provider_, kBackground, Sample("fresh"), one);
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(Links(*again), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(Generation(), generation + 1);
}

TEST_F(EditorTest, SimultaneousIdenticalSavesStoreEachLinkOnce) {
  auto id =
      editor::AddArticle(*provider_, kBackground, Sample("same"), std::vector<std::int64_t>{1});
  ASSERT_TRUE(id);
  Article changed = Sample("same");
  changed.ID = *id;
  changed.Title = "Одинаковая правка";
  // The article starts with link 1. The list drops it, adds 2 and 3 and names 2 twice, so the
  // expected {2, 3} covers removal, a repeated choice and the race together.
  const std::int64_t chosen[] = {2, 3, 2};
  // Atomic because the coroutines run on four threads.
  std::atomic<int> failed{0};
  RunCoroutines(4, 20, [&](const Context& ctx, int) {
    // Each save locks the article's row first, so the twenty run one after another: the first to
    // get the lock changes the links, and the later ones find {2, 3} already there.
    if (auto st = editor::SaveArticle(*provider_, ctx, changed, chosen); !st) {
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
    auto added = editor::AddArticle(*provider_, ctx, Sample("race"), chosen);
    if (added) {
      // Each add must end in one of two ways, stored or ErrURLTaken; a raw database error from the
      // lost race counts as a failure.
      ++stored;
    } else if (added.error() == ErrURLTaken()) {
      ++taken;
    } else {
      ADD_FAILURE() << added.error().Text();
    }
  });
  EXPECT_EQ(stored.load(), 1);
  // 12 adds less the one that stored.
  EXPECT_EQ(taken.load(), 11);
  EXPECT_EQ(Count("SELECT count(*) FROM article"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM article_tag"), 2);  // no links of a refused add
}

// The repositories' statements as they always were, inside BEGIN, the row lock and COMMIT;
// the cache emptied once, after the commit, and never for a save that did not commit.
TEST_F(EditorTest, ASaveIsOneTransactionThenOneFlush) {
  // Starting from links 1 and 2, the save below chooses 2 and 3: link 2 stays untouched, 3 is
  // inserted and 1 is deleted. That is why the log shows one INSERT with a single pair and one
  // DELETE with a single id.
  auto id =
      editor::AddArticle(*provider_, kBackground, Sample("mine"), std::vector<std::int64_t>{1, 2});
  ASSERT_TRUE(id);
  ASSERT_TRUE(editor::AddArticle(*provider_, kBackground, Sample("theirs"), {}));
  Article a = Sample("mine");
  a.ID = *id;
  const std::int64_t chosen[] = {2, 3};
  auto generation = Generation();
  // Read after both adds, so that their statements stay out of the comparison.
  auto mark = tdb_->LogMark();
  ASSERT_TRUE(editor::SaveArticle(*provider_, kBackground, a, chosen));
  // The whole list is compared, so an extra, missing or reordered statement fails the test. The
  // row lock has to come before the links are read: otherwise two saves could work out their
  // changes from the same old set.
  EXPECT_EQ(Texts(mark),
            (std::vector<std::string>{
                "BEGIN", "SELECT id FROM article WHERE id = $1 FOR UPDATE",
                "SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND "
                "at.article_id = $1",
                "UPDATE article SET url = $1, publish_time = $2, title = $3, image = $4, text = "
                "$5, preview_text = $6, meta_keywords = $7, meta_desc = $8, is_active = $9 WHERE "
                "id = $10",
                "INSERT INTO article_tag (article_id,tag_id) VALUES ($1,$2)",
                "DELETE FROM article_tag WHERE article_id = $1 AND tag_id IN ($2)", "COMMIT"}));
  EXPECT_EQ(Generation(), generation + 1);
  EXPECT_EQ(Links(*id), (std::vector<std::int64_t>{2, 3}));

  // A save that must be refused, and the error it must return.
  struct Case {
    const char* name;
    Article article;
    platform::error::Error want;
  };
  Article taken = a;
  taken.URL = "theirs";
  Article gone = a;
  // Only two articles were added, so no row has an id 100 above the first one's.
  gone.ID = *id + 100;
  for (const Case& c :
       {Case{"URL of another", taken, ErrURLTaken()}, Case{"article gone", gone, ErrNotFound()}}) {
    // Generation and mark are read anew for each case, so that one case cannot hide or cause a
    // difference in the next.
    generation = Generation();
    mark = tdb_->LogMark();
    // Differs from the stored {2, 3}, so a link change that survived the rollback would show in
    // the check after the loop.
    const std::int64_t other[] = {1};
    auto st = editor::SaveArticle(*provider_, kBackground, c.article, other);
    ASSERT_FALSE(st) << c.name;
    EXPECT_TRUE(st.error() == c.want) << c.name << ": " << st.error().Text();
    const auto texts = Texts(mark);
    ASSERT_FALSE(texts.empty()) << c.name;
    // The last logged statement ends the transaction, whichever statement before it led to the
    // refusal.
    EXPECT_EQ(texts.back(), "ROLLBACK") << c.name;
    EXPECT_EQ(Generation(), generation) << c.name;
  }
  EXPECT_EQ(Links(*id), (std::vector<std::int64_t>{2, 3}));
  // The refused move to the other URL left the article under its old one.
  EXPECT_EQ(Count("SELECT count(*) FROM article WHERE url = 'mine'"), 1);
}

TEST_F(EditorTest, ADeletionTakesTheLinksThenTheArticle) {
  auto id =
      editor::AddArticle(*provider_, kBackground, Sample("doomed"), std::vector<std::int64_t>{1});
  ASSERT_TRUE(id);
  const auto mark = tdb_->LogMark();
  ASSERT_TRUE(editor::DeleteArticle(*provider_, kBackground, *id));
  // A deletion takes the same row lock as a save, so the two cannot interleave on one article and
  // a save cannot add links between the two DELETEs.
  EXPECT_EQ(Texts(mark),
            (std::vector<std::string>{"BEGIN", "SELECT id FROM article WHERE id = $1 FOR UPDATE",
                                      "DELETE FROM article_tag WHERE article_id = $1",
                                      "DELETE FROM article WHERE id = $1", "COMMIT"}));
  EXPECT_EQ(Count("SELECT count(*) FROM article"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM article_tag"), 0);
  // A second deletion, its lookup made before the first, finds nothing and succeeds.
  EXPECT_TRUE(editor::DeleteArticle(*provider_, kBackground, *id));
}

TEST_F(EditorTest, TagWritesNameATakenURL) {
  const auto generation = Generation();
  // The fields are id, name and URL in that order. The URL t1 belongs to tag 1 from SetUp, so both
  // this add and the move of tag 2 below collide with it.
  auto taken = editor::AddTag(*provider_, kBackground, Tag{0, "Другой", "t1"});
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error() == ErrURLTaken());
  auto moved = editor::SaveTag(*provider_, kBackground, Tag{2, "Второй", "t1"});
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error() == ErrURLTaken());
  EXPECT_EQ(Generation(), generation);
  ASSERT_TRUE(editor::SaveTag(*provider_, kBackground, Tag{2, "Второй", "second"}));
  ASSERT_TRUE(editor::DeleteTag(*provider_, kBackground, 3));
  // One flush for the save and one for the deletion; the two refused writes had caused none.
  EXPECT_EQ(Generation(), generation + 2);
  EXPECT_EQ(Count("SELECT count(*) FROM tag WHERE url = 'second'"), 1);
  // Three tags from SetUp less the deleted one; the refused add left no row.
  EXPECT_EQ(Count("SELECT count(*) FROM tag"), 2);
}

}  // namespace
