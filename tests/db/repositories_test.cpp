// The three repositories against the real server: results, edge cases, and the statements
// and parameter values exactly as PostgreSQL received them.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/repositories/article/article_repository.h"
#include "internal/repositories/article_tag/article_tag_repository.h"
#include "internal/repositories/tag/tag_repository.h"
#include "tests/db/coroutines.h"
#include "tests/db/database_fixture.h"

namespace {

using blog::interfaces::ErrNotFound;
using blog::interfaces::ErrURLTaken;
using blog::models::Article;
using blog::models::ArticlePreview;
using blog::models::Tag;
using blog::testing::DatabaseTest;
using blog::testing::RunCoroutines;
using blog::tests::LoggedStatement;
using platform::async::Context;
using Params = std::vector<std::optional<std::string>>;

// A string that does not parse is recorded as a test failure and gives a default time, so the
// helper can be used inside an expression.
platform::time::Time At(const char* rfc3339) {
  auto t = platform::time::ParseRFC3339(rfc3339);
  EXPECT_TRUE(t) << rfc3339;
  return t ? *t : platform::time::Time();
}

// The three repositories share one pool on this test's database. Rows come either from the
// repositories' own Add or from the helpers below, which write SQL directly so that a test of
// reads does not depend on the writes.
class RepositoriesTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    pool_ = OpenPool();
    articles_ = blog::repositories::NewArticleRepository(pool_);
    tags_ = blog::repositories::NewTagRepository(pool_);
    links_ = blog::repositories::NewArticleTagRepository(pool_);
  }

  // An article row with a fixed id, written directly.
  void InsertArticle(std::int64_t id, const std::string& url, bool active,
                     const char* publish_time = "2024-01-01T10:00:00Z") {
    // An id given here does not advance the table's identity sequence, so a later Add still starts
    // at 1 and needs that id to be free. The columns not listed, such as preview_text and image,
    // stay NULL, and a test below relies on that.
    MustExec(
        "INSERT INTO article (id, url, publish_time, title, text, is_active) "
        "VALUES ($1, $2, $3, $4, $5, $6)",
        {id, url, At(publish_time), "Title " + url, "Text " + url, active});
  }
  void InsertTag(std::int64_t id, const std::string& url) {
    // The tag's name is made from its URL, so "t2" is named "Tag t2". Tests that check the order
    // by name depend on this.
    MustExec("INSERT INTO tag (id, url, tag) VALUES ($1, $2, $3)", {id, url, "Tag " + url});
  }
  void Link(std::int64_t article_id, std::int64_t tag_id) {
    MustExec("INSERT INTO article_tag (article_id, tag_id) VALUES ($1, $2)", {article_id, tag_id});
  }
  std::int64_t Count(const std::string& sql) {
    // Starts at a value no count can have, so a failed query cannot look like an empty table.
    std::int64_t n = -1;
    EXPECT_TRUE(pool_->QueryRow(ctx_, sql).Scan(&n));
    return n;
  }

  // An article with awkward values in its fields: non-ASCII text, both kinds of quotes, a time
  // whose UTC date falls in the next year, an empty text next to an absent one, and keywords of a
  // single space. The ID keeps its default, as the database assigns the real one.
  static Article Sample() {
    Article a;
    a.URL = "first-post";
    a.Title = "Первая запись";
    a.PublishTime = At("2023-12-31T23:30:00-01:00");
    a.Text = "Текст с 'кавычками' и \"двойными\"";
    a.PreviewText = "";  // present and empty
    a.IsActive = true;
    a.Image = std::nullopt;  // absent
    a.MetaKeywords = " ";
    a.MetaDescription = "Описание";
    return a;
  }

  // Works for any list of records with an ID and keeps their order, so comparing the result also
  // checks the sorting.
  static std::vector<std::int64_t> Ids(const auto& records) {
    std::vector<std::int64_t> ids;
    for (const auto& r : records) ids.push_back(r.ID);
    return ids;
  }

  std::shared_ptr<platform::pg::DB> pool_;
  std::shared_ptr<blog::interfaces::ArticleRepository> articles_;
  std::shared_ptr<blog::interfaces::TagRepository> tags_;
  std::shared_ptr<blog::interfaces::ArticleTagRepository> links_;
  Context ctx_ = Context::Background();
};

TEST_F(RepositoriesTest, EmptyTablesGiveEmptyListsAndTheNoRowError) {
  auto all = articles_->GetAll(ctx_);
  ASSERT_TRUE(all) << all.error().Text();
  EXPECT_TRUE(all->empty());
  auto previews = articles_->GetAllPreview(ctx_);
  ASSERT_TRUE(previews);
  EXPECT_TRUE(previews->empty());
  auto by_tag = articles_->GetPreviewByTagID(ctx_, 1);
  ASSERT_TRUE(by_tag);
  EXPECT_TRUE(by_tag->empty());
  // An article without tags, and even one that does not exist, gives an empty list and not an
  // error. The not-found outcome belongs to the single-row reads below.
  for (auto tags : {tags_->GetAll(ctx_), tags_->GetAllUsed(ctx_), tags_->GetByArticleID(ctx_, 1)}) {
    ASSERT_TRUE(tags) << tags.error().Text();
    EXPECT_TRUE(tags->empty());
  }
  auto used = tags_->IsUsed(ctx_, 1);
  ASSERT_TRUE(used);
  EXPECT_FALSE(*used);

  // error() is taken straight from each result, so all five calls must fail, Lock on a missing row
  // among them.
  const platform::error::Error none[] = {
      articles_->GetByID(ctx_, 1).error(), articles_->GetByURL(ctx_, "x").error(),
      articles_->Lock(ctx_, 1).error(), tags_->GetByID(ctx_, 1).error(),
      tags_->GetByURL(ctx_, "x").error()};
  for (const auto& e : none) {
    EXPECT_TRUE(e == ErrNotFound());  // the very value, unwrapped
    EXPECT_EQ(e.Text(), "sql: no rows in result set");
  }
}

TEST_F(RepositoriesTest, AddedArticleReadsBackFieldForField) {
  const Article a = Sample();
  auto id = articles_->Add(ctx_, a);
  ASSERT_TRUE(id) << id.error().Text();
  EXPECT_EQ(*id, 1);  // the identity the database gave
  // Asked in SQL and not through the repository, so a read that mixed up NULL and empty could not
  // hide a write that did the same.
  EXPECT_EQ(Count("SELECT count(*) FROM article WHERE image IS NULL AND preview_text = ''"), 1);

  // Both reads must fill every field alike, so the loop puts the same checks to the lookup by id
  // and the lookup by URL.
  for (auto got : {articles_->GetByID(ctx_, *id), articles_->GetByURL(ctx_, "first-post")}) {
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->ID, *id);
    EXPECT_EQ(got->URL, a.URL);
    EXPECT_EQ(got->Title, a.Title);
    EXPECT_EQ(got->PublishTime, a.PublishTime);  // the same instant, at the session's offset
    EXPECT_EQ(got->Text, a.Text);
    EXPECT_EQ(got->PreviewText, std::optional<std::string>(""));  // empty, not NULL
    EXPECT_TRUE(got->IsActive);
    EXPECT_EQ(got->Image, std::nullopt);  // NULL, not empty
    EXPECT_EQ(got->MetaKeywords, std::optional<std::string>(" "));
    EXPECT_EQ(got->MetaDescription, a.MetaDescription);
  }
  // The URL has to change because it is unique. The id 2 shows that the number comes from the
  // database's sequence.
  auto second = articles_->Add(ctx_, [] {
    Article b = Sample();
    b.URL = "second";
    return b;
  }());
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 2);
}

// The visiting reads hand over the very rows the record reads give, as views: every field,
// NULL apart from empty, in the same order, and a missing URL is the not-found outcome with
// nothing visited; the tags in use are GetAllUsed's.
TEST_F(RepositoriesTest, VisitsGiveTheRowsOfTheRecordReads) {
  // Goes through Add so that the optional columns hold the sample's mix of NULL and empty. It has
  // to come first: it receives id 1, and the rows below take 2 to 4.
  ASSERT_TRUE(articles_->Add(ctx_, Sample()));
  InsertArticle(2, "older", true, "2020-01-01T00:00:00Z");
  InsertArticle(3, "newest", true, "2025-01-01T00:00:00Z");
  InsertArticle(4, "draft", false);
  InsertTag(1, "one");
  InsertTag(2, "two");
  Link(1, 1);
  Link(3, 2);

  auto record = articles_->GetByURL(ctx_, "first-post");
  ASSERT_TRUE(record);
  // The views live during the visit alone: their texts are copied out there.
  std::vector<
      std::tuple<std::int64_t, std::string, std::string, platform::time::Time, std::string,
                 std::optional<std::string>, bool, std::optional<std::string>,
                 std::optional<std::string>, std::optional<std::string>, platform::time::Time>>
      rows;
  auto by_url =
      articles_->StartVisitPublicByURL(ctx_, "first-post", [&](const blog::models::ArticleView& a) {
        // Turns a view that may be NULL into an owned optional string, keeping NULL and empty
        // apart.
        auto text = [](blog::models::NullStringView v) {
          return v ? std::optional<std::string>(*v) : std::nullopt;
        };
        rows.emplace_back(a.ID, a.URL, a.Title, a.PublishTime, a.Text, text(a.PreviewText),
                          a.IsActive, text(a.Image), text(a.MetaKeywords), text(a.MetaDescription),
                          a.UpdateTime);
      });
  // Get gives the outcome of the read that StartVisit began. The collected rows are looked at only
  // after it.
  ASSERT_TRUE(by_url.Get());
  ASSERT_EQ(rows.size(), 1u);
  const Article& r = *record;
  EXPECT_EQ(rows[0],
            std::make_tuple(r.ID, r.URL, r.Title, r.PublishTime, r.Text, r.PreviewText, r.IsActive,
                            r.Image, r.MetaKeywords, r.MetaDescription, r.UpdateTime));

  // Only a public article is visited: not a missing one, a draft, or one still to come.
  MustExec(
      "INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES "
      "(5, 'coming', now() + interval '1 hour', 'Скоро', 'Текст', true)");
  // One URL for each reason not to be visited: no such row, an inactive one, and an active one
  // whose publish time is an hour ahead by the server's own clock.
  for (const char* url : {"nothing", "draft", "coming"}) {
    SCOPED_TRACE(url);
    int visited = 0;
    auto missing = articles_->StartVisitPublicByURL(
        ctx_, url, [&](const blog::models::ArticleView&) { ++visited; });
    auto none = missing.Get();
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error() == ErrNotFound());
    EXPECT_EQ(visited, 0);
  }

  auto used = tags_->GetAllUsed(ctx_);
  ASSERT_TRUE(used);
  std::vector<std::tuple<std::int64_t, std::string, std::string>> got_tags, want_tags;
  auto tags = tags_->StartVisitInUse(
      ctx_, [&](const blog::models::TagView& t) { got_tags.emplace_back(t.ID, t.URL, t.Tag); });
  ASSERT_TRUE(tags.Get());
  for (const Tag& t : *used) want_tags.emplace_back(t.ID, t.URL, t.Tag);
  // Only the expected list is sorted. The visited tags are compared as they arrived, so the visit
  // itself must deliver them by id.
  std::sort(want_tags.begin(), want_tags.end());  // GetAllUsed names no order; by id here
  EXPECT_EQ(got_tags, want_tags);
  EXPECT_EQ(got_tags.size(), 2u);
}

// What an article page shows around an article, read by its URL: the newest but it, its
// neighbours by publish time (ties by id; drafts skipped), the related articles (most shared
// tags, then newest; drafts left out), its own tags by name, and the tags in use.
TEST_F(RepositoriesTest, AnArticlesSurroundings) {
  // By (publish time, id): a, b, d (b's time, a higher id), c (a draft), e.
  InsertArticle(1, "a", true, "2024-01-01T00:00:00Z");
  InsertArticle(2, "b", true, "2024-02-01T00:00:00Z");
  InsertArticle(3, "c", false, "2024-03-01T00:00:00Z");
  InsertArticle(4, "d", true, "2024-02-01T00:00:00Z");
  InsertArticle(5, "e", true, "2024-04-01T00:00:00Z");
  // Five tags, of which t4 is never linked to an article.
  for (std::int64_t id = 1; id <= 5; ++id) InsertTag(id, "t" + std::to_string(id));
  // After these three loops t1 belongs to a, b, d and e, t2 to b and d, and t3 to c and e.
  for (std::int64_t article : {1, 2, 4, 5}) Link(article, 1);
  for (std::int64_t article : {2, 4}) Link(article, 2);
  for (std::int64_t article : {3, 5}) Link(article, 3);
  Link(3, 5);                                         // a tag of the draft alone: not in use
  MustExec("UPDATE tag SET tag = 'Z' WHERE id = 1");  // so that a name orders the own tags

  using URLs = std::vector<std::string>;
  // Takes a function that starts a visit, passes it a visitor that collects URLs, and returns them
  // in the order visited. The URL is copied inside the visitor because the view lasts no longer
  // than the visit.
  auto previews = [&](auto start) {
    URLs urls;
    auto read = start([&](const blog::models::ArticlePreviewView& p) { urls.emplace_back(p.URL); });
    EXPECT_TRUE(read.Get());
    return urls;
  };
  auto newest = [&](const std::string& url, std::size_t at_most) {
    return previews(
        [&](auto visit) { return articles_->StartVisitNewestExcept(ctx_, url, at_most, visit); });
  };
  auto related = [&](const std::string& url, std::size_t at_most) {
    return previews(
        [&](auto visit) { return articles_->StartVisitRelated(ctx_, url, at_most, visit); });
  };
  auto neighbours = [&](const std::string& url) {
    URLs urls;  // "<" before, ">" after
    auto read = articles_->StartVisitNeighbours(
        ctx_, url, [&](bool newer, const blog::models::ArticlePreviewView& p) {
          urls.push_back((newer ? ">" : "<") + std::string(p.URL));
        });
    EXPECT_TRUE(read.Get());
    return urls;
  };
  auto tags_of = [&](const std::string& url) {
    URLs urls;
    auto read = tags_->StartVisitByArticleURL(
        ctx_, url, [&](const blog::models::TagView& t) { urls.emplace_back(t.URL); });
    EXPECT_TRUE(read.Get());
    return urls;
  };

  // The published articles from the newest are e, d, b, a. d comes before b, although both have
  // the same time, because the higher id counts as newer.
  EXPECT_EQ(newest("e", 3), (URLs{"d", "b", "a"}));
  EXPECT_EQ(newest("b", 3), (URLs{"e", "d", "a"}));
  // A URL that matches no article excludes nothing, so the list simply starts at the newest.
  EXPECT_EQ(newest("nothing", 2), (URLs{"e", "d"}));

  EXPECT_EQ(neighbours("a"), (URLs{">b"}));
  // b and d share a publish time, so the id decides: d, with the higher one, is b's newer
  // neighbour.
  EXPECT_EQ(neighbours("b"), (URLs{"<a", ">d"}));
  // The draft c lies between d and e in time and is passed over.
  EXPECT_EQ(neighbours("d"), (URLs{"<b", ">e"}));
  EXPECT_EQ(neighbours("c"), (URLs{"<d", ">e"}));  // a draft has neighbours too (its preview)
  // The newest article has no newer neighbour, so the visitor is called just once, for the older
  // one.
  EXPECT_EQ(neighbours("e"), (URLs{"<d"}));
  EXPECT_EQ(neighbours("nothing"), URLs{});

  EXPECT_EQ(related("b", 3), (URLs{"d", "e", "a"}));  // d shares two tags
  // The limit cuts the sorted list: d shares t1 and t2, e and a share only t1, and the older a
  // drops out.
  EXPECT_EQ(related("b", 2), (URLs{"d", "e"}));
  // a, b and d each share just t1 with e, so the order falls back to newest first, with the higher
  // id first between d and b.
  EXPECT_EQ(related("e", 3), (URLs{"d", "b", "a"}));  // c shares t3 but is a draft
  // A draft may be the article asked about, though it is not offered as related to others. c has
  // t3 and t5, and of these only t3 is shared, with e.
  EXPECT_EQ(related("c", 3), (URLs{"e"}));
  EXPECT_EQ(related("nothing", 3), URLs{});

  EXPECT_EQ(tags_of("b"), (URLs{"t2", "t1"}));  // by name: "Tag t2" before "Z"
  EXPECT_EQ(tags_of("c"), (URLs{"t3", "t5"}));
  EXPECT_EQ(tags_of("nothing"), URLs{});

  URLs in_use;
  auto used = tags_->StartVisitInUse(
      ctx_, [&](const blog::models::TagView& t) { in_use.emplace_back(t.URL); });
  ASSERT_TRUE(used.Get());
  // t4 has no link and t5 is linked to the draft alone. The order is by id: t1, now named "Z",
  // would come last if sorted by name.
  EXPECT_EQ(in_use, (URLs{"t1", "t2", "t3"}));
}

// A unique violation of the URL index is the interface's "URL taken"; any other violation is
// the server's error as it came, told apart by the constraint the server names.
TEST_F(RepositoriesTest, ATakenURLIsNamedOtherViolationsAreTheServers) {
  ASSERT_TRUE(articles_->Add(ctx_, Sample()));
  auto again = articles_->Add(ctx_, Sample());
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error() == ErrURLTaken()) << again.error().Text();
  Article other = Sample();
  other.URL = "other";
  other.Title = "Другая";
  auto other_id = articles_->Add(ctx_, other);
  ASSERT_TRUE(other_id);
  other.ID = *other_id;
  other.URL = Sample().URL;
  // Moving an article onto a URL that another one holds must give the same outcome as adding it
  // there, since both break the same index.
  auto moved = articles_->Update(ctx_, other);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error() == ErrURLTaken()) << moved.error().Text();

  // Only this test's copy of the schema gets the index, to make the violation real.
  MustExec("CREATE UNIQUE INDEX article_title_idx ON article (title)");
  Article same_title = Sample();
  // The URL is new, so the title index is the only one this insert can break, and the error cannot
  // come from the URL check.
  same_title.URL = "third";
  auto refused = articles_->Add(ctx_, same_title);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "ERROR: duplicate key value violates unique constraint \"article_title_idx\" "
            "(SQLSTATE 23505)");
  MustExec("DROP INDEX article_title_idx");
  // The values of a Tag are its ID, its name and its URL, in that order. The second tag has
  // another name, so only the repeated URL can cause the refusal.
  ASSERT_TRUE(tags_->Add(ctx_, Tag{0, "Новости", "news"}));
  auto dup = tags_->Add(ctx_, Tag{0, "Ещё", "news"});
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error() == ErrURLTaken()) << dup.error().Text();
}

TEST_F(RepositoriesTest, InactiveArticlesOnlyInAdminReads) {
  InsertArticle(1, "on", true, "2024-01-01T10:00:00Z");
  InsertArticle(2, "off", false, "2024-02-01T10:00:00Z");
  InsertArticle(3, "newest", true, "2024-03-01T10:00:00Z");
  InsertTag(10, "t");
  Link(1, 10);
  Link(2, 10);
  Link(3, 10);

  auto all = articles_->GetAll(ctx_);
  ASSERT_TRUE(all);
  // The inactive article is listed here and can be read by id and by URL, while both preview lists
  // leave it out.
  EXPECT_EQ(Ids(*all), (std::vector<std::int64_t>{3, 2, 1}));  // newest first
  EXPECT_TRUE(articles_->GetByID(ctx_, 2));
  EXPECT_TRUE(articles_->GetByURL(ctx_, "off"));
  auto previews = articles_->GetAllPreview(ctx_);
  ASSERT_TRUE(previews);
  EXPECT_EQ(Ids(*previews), (std::vector<std::int64_t>{3, 1}));
  EXPECT_EQ((*previews)[0].URL, "newest");
  EXPECT_EQ((*previews)[0].Title, "Title newest");
  // InsertArticle does not set preview_text, so the column is NULL and must come back as absent,
  // not as an empty string.
  EXPECT_EQ((*previews)[0].PreviewText, std::nullopt);
  auto by_tag = articles_->GetPreviewByTagID(ctx_, 10);
  ASSERT_TRUE(by_tag);
  EXPECT_EQ(Ids(*by_tag), (std::vector<std::int64_t>{3, 1}));
}

TEST_F(RepositoriesTest, UrlLookupIsCaseSensitiveAndUnchanged) {
  InsertArticle(1, "first-post", true);
  InsertTag(1, "news");
  // A different case, a space after and a space before: the lookup neither folds case nor trims,
  // so none of them finds "first-post".
  for (const char* other : {"First-Post", "first-post ", " first-post"}) {
    auto a = articles_->GetByURL(ctx_, other);
    ASSERT_FALSE(a) << other;
    EXPECT_TRUE(a.error() == ErrNotFound());
  }
  auto t = tags_->GetByURL(ctx_, "News");
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error() == ErrNotFound());
  EXPECT_TRUE(tags_->GetByURL(ctx_, "news"));
}

TEST_F(RepositoriesTest, UpdateOverwritesEveryColumnAndIgnoresMissingRows) {
  InsertArticle(1, "old", false);
  Article a = Sample();
  // Update finds its row by the ID in the record, so the sample has to be given the id of the
  // stored row.
  a.ID = 1;
  a.Image = "/img.png";
  a.PreviewText = std::nullopt;
  ASSERT_TRUE(articles_->Update(ctx_, a));
  auto got = articles_->GetByID(ctx_, 1);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->URL, "first-post");
  EXPECT_EQ(got->Title, a.Title);
  EXPECT_EQ(got->PublishTime, a.PublishTime);
  EXPECT_EQ(got->Text, a.Text);
  EXPECT_EQ(got->PreviewText, std::nullopt);
  EXPECT_TRUE(got->IsActive);
  EXPECT_EQ(got->Image, std::optional<std::string>("/img.png"));
  EXPECT_EQ(got->MetaKeywords, a.MetaKeywords);
  EXPECT_EQ(got->MetaDescription, a.MetaDescription);

  // No row has id 99. The update matches nothing and still succeeds, and the count afterwards
  // shows that it did not insert a row in its place.
  a.ID = 99;
  a.URL = "other";
  EXPECT_TRUE(articles_->Update(ctx_, a));
  EXPECT_EQ(Count("SELECT count(*) FROM article"), 1);
  EXPECT_TRUE(articles_->Delete(ctx_, 99));
  EXPECT_TRUE(articles_->Delete(ctx_, 1));
  EXPECT_EQ(Count("SELECT count(*) FROM article"), 0);
}

TEST_F(RepositoriesTest, PublishTimeKeepsItsInstantAcrossSessionZones) {
  // 00:30 at +03:00 on 1 March is 21:30 UTC on 29 February, so the UTC reading differs in day and
  // month and a lost offset would show.
  InsertArticle(1, "a", true, "2024-03-01T00:30:00+03:00");
  // A pool whose session zone is Moscow reads the offset back; one in UTC reads UTC; the
  // default one reads the server's zone (Europe/Moscow in scripts/test).
  auto moscow_pool =
      platform::pg::DB::Open("postgres", tdb_->ConnInfo() + " options=-cTimeZone=Europe/Moscow");
  ASSERT_TRUE(moscow_pool);
  auto moscow = blog::repositories::NewArticleRepository(*moscow_pool);
  auto there = moscow->GetByID(ctx_, 1);
  ASSERT_TRUE(there);
  EXPECT_EQ(there->PublishTime.Format(), "2024-03-01T00:30:00+03:00");
  auto utc_pool = platform::pg::DB::Open("postgres", tdb_->ConnInfo() + " options=-cTimeZone=UTC");
  ASSERT_TRUE(utc_pool);
  auto here = blog::repositories::NewArticleRepository(*utc_pool)->GetByID(ctx_, 1);
  ASSERT_TRUE(here);
  EXPECT_EQ(here->PublishTime.Format(), "2024-02-29T21:30:00Z");
  // This pool names no zone, so the check below holds only when the server's own default offset is
  // +03:00 on that date.
  auto server = articles_->GetByID(ctx_, 1);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->PublishTime.Format(), "2024-03-01T00:30:00+03:00");
}

TEST_F(RepositoriesTest, NullTitleFailsEveryReadThatMeetsIt) {
  InsertArticle(1, "fine", true, "2024-01-01T10:00:00Z");
  InsertArticle(2, "broken", true, "2024-02-01T10:00:00Z");
  // Only this test's copy of the schema loses the constraint, to make the fault real.
  MustExec("ALTER TABLE article ALTER COLUMN title DROP NOT NULL");
  MustExec("UPDATE article SET title = NULL WHERE id = 2");
  // The index counts from 0 through id, url, publish_time and title. Both the full column list and
  // the preview list start with these four, so the same message fits every read here.
  const std::string want =
      "sql: Scan error on column index 3, name \"title\": converting NULL to string is "
      "unsupported";
  auto all = articles_->GetAll(ctx_);
  ASSERT_FALSE(all);  // no partial list
  EXPECT_EQ(all.error().Text(), want);
  auto previews = articles_->GetAllPreview(ctx_);
  ASSERT_FALSE(previews);
  EXPECT_EQ(previews.error().Text(), want);
  // Visited row by row: the rows before the broken one were visited, then the same error.
  std::vector<std::int64_t> visited;
  // Leaving out "fine" makes the broken row the only one left to visit, so its error comes before
  // any call of the visitor.
  auto visit = articles_->StartVisitNewestExcept(
      ctx_, "fine", 10,
      [&](const blog::models::ArticlePreviewView& p) { visited.push_back(p.ID); });
  auto visited_all = visit.Get();
  ASSERT_FALSE(visited_all);
  EXPECT_EQ(visited_all.error().Text(), want);
  EXPECT_EQ(visited, (std::vector<std::int64_t>{}));  // the broken row is the newest
  auto one = articles_->GetByID(ctx_, 2);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().Text(), want);
  // The fault belongs to the one row: a read that does not meet it still works.
  EXPECT_TRUE(articles_->GetByID(ctx_, 1));
  // The row must go first, since PostgreSQL refuses to set NOT NULL on a column that still holds a
  // NULL.
  MustExec("DELETE FROM article WHERE id = 2");
  MustExec("ALTER TABLE article ALTER COLUMN title SET NOT NULL");
}

// The pair is the link table's key: a link is stored once, and an insert that repeats one
// (within itself or against a stored link) stores none of its rows.
TEST_F(RepositoriesTest, ALinkIsStoredOnce) {
  InsertArticle(5, "a", true);
  InsertTag(3, "three");
  InsertTag(7, "seven");
  // Tag 3 appears twice in one call, so the insert collides with its own row.
  const std::int64_t repeated[] = {3, 7, 3};
  auto s = links_->Add(ctx_, 5, repeated);
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().Text().find("article_tag_pkey"), std::string::npos) << s.error().Text();
  // Tag 7 was not repeated and is missing too: all pairs go in a single INSERT, which the server
  // stores whole or not at all.
  EXPECT_EQ(Count("SELECT count(*) FROM article_tag"), 0);
  const std::int64_t both[] = {3, 7};
  ASSERT_TRUE(links_->Add(ctx_, 5, both));
  // Now the collision is with a link stored earlier. The count below stays at 2, so the refused
  // call left the stored links as they were.
  const std::int64_t again[] = {3};
  EXPECT_FALSE(links_->Add(ctx_, 5, again));
  EXPECT_EQ(Count("SELECT count(*) FROM article_tag WHERE article_id = 5"), 2);
  auto by_tag = articles_->GetPreviewByTagID(ctx_, 3);
  ASSERT_TRUE(by_tag);
  EXPECT_EQ(Ids(*by_tag), (std::vector<std::int64_t>{5}));
  auto used = tags_->GetAllUsed(ctx_);
  ASSERT_TRUE(used);
  auto got = Ids(*used);
  // The statement for the tags in use asks for no order, so the ids are sorted before they are
  // compared.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::int64_t>{3, 7}));
}

TEST_F(RepositoriesTest, TagsInUseCountOnlyPublishedArticles) {
  InsertArticle(1, "p1", true);
  InsertArticle(2, "p2", true);
  InsertArticle(3, "p3", true);
  InsertArticle(4, "draft", false);
  InsertTag(1, "everywhere");
  InsertTag(2, "drafts-only");
  InsertTag(3, "unused");
  Link(1, 1);
  Link(2, 1);
  Link(3, 1);
  Link(4, 2);
  auto used = tags_->GetAllUsed(ctx_);
  ASSERT_TRUE(used);
  ASSERT_EQ(used->size(), 1u);  // once, for three published articles
  EXPECT_EQ((*used)[0].ID, 1);
  EXPECT_EQ((*used)[0].URL, "everywhere");
  EXPECT_EQ((*used)[0].Tag, "Tag everywhere");
  struct Case {
    std::int64_t tag;
    bool used;
  };
  // IsUsed counts links of any article, drafts included, so tag 2 is in use here although
  // GetAllUsed leaves it out. A tag that does not exist is simply unused and not an error.
  for (const Case c : {Case{1, true}, Case{2, true}, Case{3, false}, Case{99, false}}) {
    auto u = tags_->IsUsed(ctx_, c.tag);
    ASSERT_TRUE(u);
    EXPECT_EQ(*u, c.used) << c.tag;
  }
  auto none = tags_->GetByArticleID(ctx_, 99);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(RepositoriesTest, TagWritesAndReads) {
  ASSERT_TRUE(tags_->Add(ctx_, Tag{77, "Новости", "news"}));  // the ID is not sent
  ASSERT_TRUE(tags_->Add(ctx_, Tag{0, "Разное", "misc"}));
  auto all = tags_->GetAll(ctx_);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  auto news = tags_->GetByURL(ctx_, "news");
  ASSERT_TRUE(news);
  EXPECT_EQ(news->ID, 1);
  EXPECT_EQ(news->Tag, "Новости");
  // Changes both the name and the URL of the tag with id 1, which also frees the URL "news".
  ASSERT_TRUE(tags_->Update(ctx_, Tag{1, "Новости дня", "daily"}));
  auto byid = tags_->GetByID(ctx_, 1);
  ASSERT_TRUE(byid);
  EXPECT_EQ(byid->Tag, "Новости дня");
  EXPECT_EQ(byid->URL, "daily");
  // As with articles, an update that matches no row is a success.
  EXPECT_TRUE(tags_->Update(ctx_, Tag{99, "x", "y"}));
  // "misc" is still held by the second tag. The name differs, so the refusal can only come from
  // the URL.
  auto dup = tags_->Add(ctx_, Tag{0, "again", "misc"});
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error() == ErrURLTaken()) << dup.error().Text();

  // Deleting a linked tag takes its links with it.
  InsertArticle(1, "a", true);
  Link(1, 1);
  ASSERT_TRUE(tags_->Delete(ctx_, 1));
  EXPECT_TRUE(tags_->Delete(ctx_, 99));
  // The remaining tag is "misc". The refused insert above stored nothing.
  EXPECT_EQ(Count("SELECT count(*) FROM tag"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM article_tag"), 0);
}

TEST_F(RepositoriesTest, LinkWritesAreAllOrNothing) {
  InsertArticle(5, "a", true);
  InsertTag(3, "three");
  // Tag 3 exists and 404 does not. The count of 0 below shows that the valid pair was not stored
  // either.
  const std::int64_t with_missing[] = {3, 404};
  auto s = links_->Add(ctx_, 5, with_missing);
  ASSERT_FALSE(s);
  // A link to a tag that does not exist is the outcome the editors show as a form message.
  EXPECT_EQ(s.error(), blog::interfaces::ErrTagGone()) << s.error().Text();
  EXPECT_EQ(Count("SELECT count(*) FROM article_tag"), 0);

  const std::int64_t one[] = {3};
  ASSERT_TRUE(links_->Add(ctx_, 5, one));
  ASSERT_TRUE(links_->Delete(ctx_, 5, one));
  EXPECT_EQ(Count("SELECT count(*) FROM article_tag"), 0);
  // The link is put back so that DeleteByArticleID has a row to remove.
  ASSERT_TRUE(links_->Add(ctx_, 5, one));
  ASSERT_TRUE(links_->DeleteByArticleID(ctx_, 5));
  EXPECT_EQ(Count("SELECT count(*) FROM article_tag"), 0);
}

TEST_F(RepositoriesTest, EmptyTagListsSendNothing) {
  const auto mark = tdb_->LogEnd();
  // With no tags there would be nothing after VALUES or inside IN (), which is not valid SQL. The
  // repository has to report success without sending a statement.
  EXPECT_TRUE(links_->Add(ctx_, 5, {}));
  EXPECT_TRUE(links_->Delete(ctx_, 5, {}));
  EXPECT_TRUE(tdb_->Statements(mark).empty());
}

// Every operation, with the text and the values the server logged, in a coroutine context
// as the page handlers call them.
TEST_F(RepositoriesTest, StatementsReachTheServerExactly) {
  // The ids are kept away from 1, because the Add cases below draw theirs from the sequence, which
  // these direct inserts do not advance.
  InsertArticle(5, "a", true);
  InsertTag(3, "three");
  InsertTag(7, "seven");
  // The sample's time, 23:30 at -01:00, is 00:30 UTC on 1 January, and so 03:30 at +03. That is
  // the form the server's log is expected to show below.
  Article a = Sample();
  a.ID = 5;
  // The column list shared by the full article reads. Its last column is the later of the publish
  // time and the update time. The list is spelled out so that a changed or reordered column fails
  // the comparison.
  const std::string full =
      "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, "
      "meta_desc, is_active, greatest(publish_time, updated_at) FROM article";
  // The server logs each value as it understood it, in its own output form: a flag sent
  // as "true" shows as 't', a point in time at the session's zone (Europe/Moscow here).
  const Params article_values{"first-post",
                              "2024-01-01 03:30:00+03",
                              "Первая запись",
                              std::nullopt,
                              a.Text,
                              "",
                              " ",
                              "Описание",
                              "t"};
  // The cases run one after another on the same tables. By the time of the update, the Add case
  // has already stored "first-post", so article 5 needs a URL of its own.
  Article b = a;
  b.URL = "renamed";
  // Update sends the same nine values in the same order as Add, and then the id as $10. Only the
  // URL is replaced.
  Params update_values = article_values;
  update_values[0] = "renamed";
  update_values.push_back("5");
  const std::int64_t three_seven[] = {3, 7};

  struct Case {
    const char* name;
    // Returns whether the call ended as the case expects. That need not be success: the GetByURL
    // case looks for a missing URL and wants the not-found error.
    std::function<bool(const Context&)> run;
    std::string text;
    Params params;
  };
  // The order is part of the setup. The reads and the lock on article 5 come before the changes,
  // and the deletes of tag 3 and article 5 come last because earlier cases still need those rows.
  const std::vector<Case> cases = {
      {"article GetAll",
       [&](auto& c) { return articles_->GetAll(c).has_value(); },
       full + " ORDER BY publish_time DESC",
       {}},
      {"article GetAllPreview",
       [&](auto& c) { return articles_->GetAllPreview(c).has_value(); },
       "SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = "
       "$1 AND publish_time <= now() ORDER BY publish_time DESC",
       {"t"}},
      {"article GetPreviewByTagID",
       [&](auto& c) { return articles_->GetPreviewByTagID(c, 3).has_value(); },
       "SELECT a.id, a.url, a.publish_time, a.title, a.preview_text, a.image FROM article a, "
       "article_tag at WHERE a.is_active = true AND a.publish_time <= now() AND at.article_id = "
       "a.id AND at.tag_id = $1 ORDER BY a.publish_time DESC",
       {"3"}},
      {"article GetByURL",
       [&](auto& c) { return articles_->GetByURL(c, " A b").error() == ErrNotFound(); },
       full + " WHERE url = $1 LIMIT 1",
       {" A b"}},
      {"article GetByID",
       [&](auto& c) { return articles_->GetByID(c, 5).has_value(); },
       full + " WHERE id = $1 LIMIT 1",
       {"5"}},
      {"article Add",
       [&](auto& c) {
         auto id = articles_->Add(c, a);
         // A case returns just a bool, which would lose the reason, so the server's message is
         // recorded here.
         if (!id) ADD_FAILURE() << id.error().Text();
         return id.has_value();
       },
       "INSERT INTO article "
       "(url,publish_time,title,image,text,preview_text,meta_keywords,meta_desc,is_active) "
       "VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9) RETURNING id",
       article_values},
      {"article Lock",
       [&](auto& c) { return articles_->Lock(c, 5).has_value(); },
       "SELECT url FROM article WHERE id = $1 FOR UPDATE",
       {"5"}},
      {"article Update", [&](auto& c) { return articles_->Update(c, b).has_value(); },
       "UPDATE article SET url = $1, publish_time = $2, title = $3, image = $4, text = $5, "
       "preview_text = $6, meta_keywords = $7, meta_desc = $8, is_active = $9, updated_at = now() "
       "WHERE id = $10",
       update_values},
      {"tag GetAll",
       [&](auto& c) { return tags_->GetAll(c).has_value(); },
       "SELECT id, url, tag FROM tag",
       {}},
      {"tag GetAllUsed",
       [&](auto& c) { return tags_->GetAllUsed(c).has_value(); },
       "SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND "
       "at.article_id IN (SELECT id FROM article WHERE is_active = true AND publish_time <= now()) "
       "GROUP BY t.id",
       {}},
      {"tag GetByArticleID",
       [&](auto& c) { return tags_->GetByArticleID(c, 5).has_value(); },
       "SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND "
       "at.article_id = $1",
       {"5"}},
      {"tag GetByID",
       [&](auto& c) { return tags_->GetByID(c, 3).has_value(); },
       "SELECT id, url, tag FROM tag WHERE id = $1 LIMIT 1",
       {"3"}},
      {"tag GetByURL",
       [&](auto& c) { return tags_->GetByURL(c, "seven").has_value(); },
       "SELECT id, url, tag FROM tag WHERE url = $1 LIMIT 1",
       {"seven"}},
      {"tag IsUsed",
       [&](auto& c) { return tags_->IsUsed(c, 3).has_value(); },
       "SELECT COUNT(tag_id) FROM article_tag WHERE tag_id = $1",
       {"3"}},
      {"tag Add",
       [&](auto& c) {
         // The ID 9 must not appear among the parameters, since the database assigns it.
         return tags_->Add(c, Tag{9, "Имя", "name"}).has_value();
       },
       "INSERT INTO tag (tag,url) VALUES ($1,$2)",
       {"Имя", "name"}},
      {"tag Update",
       [&](auto& c) {
         // Tag 7 keeps its URL "seven". A row does not collide with itself in a unique index, so
         // the update goes through.
         return tags_->Update(c, Tag{7, "Семь", "seven"}).has_value();
       },
       "UPDATE tag SET tag = $1, url = $2 WHERE id = $3",
       {"Семь", "seven", "7"}},
      {"article-tag Add",
       [&](auto& c) { return links_->Add(c, 5, three_seven).has_value(); },
       "INSERT INTO article_tag (article_id,tag_id) VALUES ($1,$2),($3,$4)",
       {"5", "3", "5", "7"}},
      {"article-tag Delete",
       [&](auto& c) { return links_->Delete(c, 5, three_seven).has_value(); },
       "DELETE FROM article_tag WHERE article_id = $1 AND tag_id IN ($2,$3)",
       {"5", "3", "7"}},
      {"article-tag DeleteByArticleID",
       [&](auto& c) { return links_->DeleteByArticleID(c, 5).has_value(); },
       "DELETE FROM article_tag WHERE article_id = $1",
       {"5"}},
      {"tag Delete",
       [&](auto& c) { return tags_->Delete(c, 3).has_value(); },
       "DELETE FROM tag WHERE id = $1",
       {"3"}},
      {"article Delete",
       [&](auto& c) { return articles_->Delete(c, 5).has_value(); },
       "DELETE FROM article WHERE id = $1",
       {"5"}},
  };
  for (const auto& c : cases) {
    // A fresh mark for each case keeps the statements of the previous one out of the comparison.
    const auto mark = tdb_->LogEnd();
    RunCoroutines(1, 1, [&](const Context& ctx, int) { EXPECT_TRUE(c.run(ctx)) << c.name; });
    const auto logged = tdb_->Statements(mark);
    // One call must produce exactly one statement. This stops the test before logged[0] is read
    // from an empty list, and it also catches an extra query.
    ASSERT_EQ(logged.size(), 1u) << c.name;
    EXPECT_EQ(logged[0].text, c.text) << c.name;
    EXPECT_EQ(logged[0].params, c.params) << c.name;
  }
}

// A plain TEST without the fixture: the two functions only build text from a count, so no database
// is needed.
TEST(ArticleTagStatements, GrowWithTheList) {
  EXPECT_EQ(blog::repositories::ArticleTagInsertStatement(1),
            "INSERT INTO article_tag (article_id,tag_id) VALUES ($1,$2)");
  // Each pair takes two placeholders and repeats the article id, so three tags use $1 to $6.
  EXPECT_EQ(blog::repositories::ArticleTagInsertStatement(3),
            "INSERT INTO article_tag (article_id,tag_id) VALUES ($1,$2),($3,$4),($5,$6)");
  EXPECT_EQ(blog::repositories::ArticleTagDeleteStatement(1),
            "DELETE FROM article_tag WHERE article_id = $1 AND tag_id IN ($2)");
  // Here the article id is sent once as $1 and the tags follow from $2, so three tags end at $4.
  EXPECT_EQ(blog::repositories::ArticleTagDeleteStatement(3),
            "DELETE FROM article_tag WHERE article_id = $1 AND tag_id IN ($2,$3,$4)");
}

}  // namespace
