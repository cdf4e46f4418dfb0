// The page cache seen from outside: a cached page needs no database, an administration
// change empties the cache, failures and missing pages store nothing, and a page built from
// data read before a flush is not kept after it.

#include <libpq-fe.h>

#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

namespace json = boost::json;

using Strings = std::vector<std::string>;

class WebPageCache : public ResetSiteTest<WebPageCache> {
 public:
  static SiteOptions Options() { return {.templates_dir = ProbeTemplates()}; }
};

TEST_F(WebPageCache, HitsDoNotTouchTheDatabase) {
  const auto a = site().InsertArticle({.url = "a", .title = "А"});
  site().Link(a, site().InsertTag("t", "Т"));
  for (const std::string target : {"/", "/article/a", "/tag/t"}) {
    SCOPED_TRACE(target);
    const Response first = site().Get(target);
    EXPECT_EQ(first.status, 200);
    const std::size_t statements = site().StatementCount();
    const Response second = site().Get(target);
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, first.body);
    EXPECT_EQ(site().StatementCount(), statements) << "a cached page was read from the database";
  }
}

// HEAD runs the same handler: the page it built serves the next GET.
TEST_F(WebPageCache, HeadFillsTheCacheForGet) {
  site().InsertArticle({.url = "a", .title = "А"});
  const Response head = site().Send("HEAD", "/article/a");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  const std::size_t statements = site().StatementCount();
  const Response get = site().Get("/article/a");
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(Text(RenderMap(get)["pageTitle"]), "Статья<br>А");
  EXPECT_EQ(site().StatementCount(), statements);
}

TEST_F(WebPageCache, AdministrationChangesEmptyTheCache) {
  const auto draft = site().InsertArticle({.url = "draft",
                                           .title = "Черновик",
                                           .publish_time = "2026-12-05 12:00:00+00",
                                           .active = false});
  site().InsertArticle({.url = "old", .title = "Старая"});
  EXPECT_EQ(ArticleURLs(RenderMap(site().Get("/"))["articles"]), Strings{"old"});
  EXPECT_EQ(site().Get("/article/draft").status, 404);

  // A change made behind the server's back is not seen: the page comes from the cache.
  site().InsertArticle(
      {.url = "sneaky", .title = "Тайком", .publish_time = "2026-11-01 12:00:00+00"});
  EXPECT_EQ(ArticleURLs(RenderMap(site().Get("/"))["articles"]), Strings{"old"});

  // The owner publishes the draft through the editor.
  const Response saved = site().AdminPost("/admin/article/edit/" + std::to_string(draft),
                                          EncodeForm({{"title", "Черновик"},
                                                      {"url", "draft"},
                                                      {"text", "<p>Готово</p>"},
                                                      {"image", "/img/draft.png"},
                                                      {"publish_time", "2026-12-05T12:00:00Z"},
                                                      {"is_active", "on"}}));
  ASSERT_EQ(saved.status, 302) << saved.body;
  EXPECT_EQ(ArticleURLs(RenderMap(site().Get("/"))["articles"]),
            (Strings{"draft", "old", "sneaky"}));
  EXPECT_EQ(site().Get("/article/draft").status, 200);

  // A tag change empties it as well.
  site().InsertArticle(
      {.url = "later", .title = "Позже", .publish_time = "2026-10-01 12:00:00+00"});
  site().Flush();
  EXPECT_EQ(ArticleURLs(RenderMap(site().Get("/"))["articles"]),
            (Strings{"draft", "old", "sneaky", "later"}));
}

// Not-found pages store nothing, so a page that appears later is shown at once.
TEST_F(WebPageCache, MissingPagesAreNotCached) {
  const auto draft = site().InsertArticle({.url = "draft", .title = "Черновик", .active = false});
  EXPECT_EQ(site().Get("/article/later").status, 404);
  EXPECT_EQ(site().Get("/article/draft").status, 404);
  EXPECT_EQ(site().Get("/tag/later").status, 404);

  const auto later = site().InsertArticle({.url = "later", .title = "Позже"});
  site().Exec("UPDATE article SET is_active = true WHERE id = " + std::to_string(draft));
  site().Link(later, site().InsertTag("later", "Позже"));
  EXPECT_EQ(site().Get("/article/later").status, 200);
  EXPECT_EQ(site().Get("/article/draft").status, 200);
  const Response tag = site().Get("/tag/later");
  EXPECT_EQ(tag.status, 200);
  EXPECT_EQ(ArticleURLs(RenderMap(tag)["articles"]), Strings{"later"});
}

// A database error stores nothing either: once the table is back, the page is.
TEST_F(WebPageCache, FailedPagesAreNotCached) {
  site().InsertArticle({.url = "a", .title = "А"});
  site().Exec("ALTER TABLE article RENAME TO article_away");
  const Response failed = site().Get("/");
  site().Exec("ALTER TABLE article_away RENAME TO article");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(Text(RenderMap(failed)["pageTitle"]), "Внутренняя ошибка");
  const Response r = site().Get("/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(ArticleURLs(RenderMap(r)["articles"]), Strings{"a"});
}

// Two keys that differ in letter case are two entries: one found, one not.
TEST_F(WebPageCache, KeysKeepLetterCase) {
  site().InsertArticle({.url = "Case", .title = "Регистр"});
  EXPECT_EQ(site().Get("/article/Case").status, 200);
  EXPECT_EQ(site().Get("/article/case").status, 404);
  EXPECT_EQ(site().Get("/article/Case").status, 200);
}

// Many first requests at once: each builds or finds the page, all show the same thing.
TEST_F(WebPageCache, ConcurrentMissesAgree) {
  const auto a = site().InsertArticle({.url = "a", .title = "А"});
  site().Link(a, site().InsertTag("t", "Т"));
  const std::string targets[] = {"/", "/article/a", "/tag/t"};
  std::vector<std::future<platform::error::Result<Response>>> pending;
  for (int i = 0; i < 30; ++i) {
    pending.push_back(std::async(std::launch::async, [port = site().Port(), &targets, i] {
      return platform::http::testing::Do(
          port, platform::http::testing::Request{.target = targets[i % 3]});
    }));
  }
  std::map<std::string, std::string> bodies;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    auto r = pending[i].get();
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->status, 200) << r->body;
    const std::string& target = targets[i % 3];
    if (bodies.contains(target)) {
      EXPECT_EQ(r->body, bodies[target]) << target;
    } else {
      bodies[target] = r->body;
    }
  }
}

// A test connection of its own, for holding a lock while the server works.
class Session {
 public:
  explicit Session(const TestDatabase& db) {
    const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
    const char* values[] = {db.Host().c_str(),     db.Port().c_str(), db.User().c_str(),
                            db.Password().c_str(), db.Name().c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 0);
  }
  ~Session() { PQfinish(conn_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs `sql`; an error fails the test.
  void Exec(const std::string& sql) {
    PGresult* res = PQexec(conn_, sql.c_str());
    const auto status = PQresultStatus(res);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        << sql << ": " << PQerrorMessage(conn_);
    PQclear(res);
  }

 private:
  PGconn* conn_ = nullptr;
};

// The article page reads the article, then the tags in use. While the second read waits for
// a lock, the article is unpublished and the cache emptied. The page in flight may still show
// what it read, but it must not stay in the cache: the next request finds the article gone.
TEST_F(WebPageCache, FlushDuringABuildDropsItsStore) {
  const auto article = site().InsertArticle({.url = "racing", .title = "Гонка"});
  site().Link(article, site().InsertTag("t", "Т"));
  const auto other = site().InsertArticle({.url = "other", .title = "Другая"});

  Session lock(site().Db());
  lock.Exec("BEGIN");
  lock.Exec("LOCK TABLE tag IN ACCESS EXCLUSIVE MODE");

  auto in_flight = std::async(std::launch::async, [port = site().Port()] {
    return platform::http::testing::Do(
        port, platform::http::testing::Request{.target = "/article/racing"});
  });
  // Wait until the server's read of the tags waits for the lock.
  bool waiting = false;
  for (int i = 0; i < 500 && !waiting; ++i) {
    waiting = site().Scalar(
                  "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"
                  " AND wait_event_type = 'Lock'") != "0";
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(waiting) << "the article page never waited for the locked tag table";

  site().Exec("UPDATE article SET is_active = false WHERE id = " + std::to_string(article));
  // An administration change that does not touch the locked table: deleting another article.
  const Response deleted = site().AdminPost("/admin/article/delete/" + std::to_string(other), "");
  EXPECT_EQ(deleted.status, 302) << deleted.body;
  lock.Exec("COMMIT");

  auto first = in_flight.get();
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->status, 200) << first->body;
  EXPECT_EQ(site().Get("/article/racing").status, 404)
      << "the page read before the flush was stored after it";
}

// PAGE_CACHE=off: every public page is read from the database on every request, so a change
// made there directly, not through the administration, shows at once.
TEST(WebPageCacheOff, EveryPageIsReadFromTheDatabase) {
  auto started =
      Site::Start({.settings = {{"PAGE_CACHE", "off"}}, .templates_dir = ProbeTemplates()});
  ASSERT_TRUE(started) << started.error().Text();
  Site& site = **started;
  const auto a = site.InsertArticle({.url = "a", .title = "А"});
  site.Link(a, site.InsertTag("t", "Т"));
  for (const std::string target : {"/", "/article/a", "/tag/t", "/rss.xml", "/sitemap.xml"}) {
    SCOPED_TRACE(target);
    const Response first = site.Get(target);
    EXPECT_EQ(first.status, 200);
    const std::size_t statements = site.StatementCount();
    const Response second = site.Get(target);
    EXPECT_EQ(second.status, 200);
    EXPECT_GT(site.StatementCount(), statements) << "the page was kept";
  }
  site.Exec("UPDATE article SET title = 'Б' WHERE url = 'a'");
  EXPECT_EQ(Text(RenderMap(site.Get("/article/a"))["pageTitle"]), "Статья<br>Б");
}

// With the database gone, cached pages are still served (for as long as the pages of an
// instance that hears no other instance's changes are kept: an hour here); uncached ones are
// the busy page, since the database cannot be reached.
TEST(WebPageCacheWithoutDatabase, CachedPagesOutliveTheDatabase) {
  auto started = Site::Start(
      {.settings = {{"CACHE_UNSYNCED_MAX_AGE", "3600"}}, .templates_dir = ProbeTemplates()});
  ASSERT_TRUE(started) << started.error().Text();
  Site& site = **started;
  const auto a = site.InsertArticle({.url = "a", .title = "А"});
  site.InsertArticle({.url = "b", .title = "Б"});
  site.Link(a, site.InsertTag("t", "Т"));
  const std::string targets[] = {"/", "/article/a", "/tag/t"};
  std::vector<std::string> bodies;
  for (const auto& target : targets) {
    const Response r = site.Get(target);
    EXPECT_EQ(r.status, 200) << target;
    bodies.push_back(r.body);
  }

  ASSERT_TRUE(site.Db().Drop());
  for (std::size_t i = 0; i < std::size(targets); ++i) {
    const Response r = site.Get(targets[i]);
    EXPECT_EQ(r.status, 200) << targets[i];
    EXPECT_EQ(r.body, bodies[i]) << targets[i];
  }
  // Proof that the database is really gone: a page not yet cached fails.
  const Response uncached = site.Get("/article/b");
  EXPECT_EQ(uncached.status, 503);
  EXPECT_EQ(RenderMap(uncached)["code"], json::value(503));
}

// The value of the sample `name` (no labels) in a scrape of /metrics; -1 when there is none.
double Metric(Site& site, std::string_view name) {
  const Response r = site.Owner("GET", "/metrics", {{"Accept", "text/plain;version=0.0.4"}});
  EXPECT_EQ(r.status, 200) << r.body;
  const std::string line_start = "\n" + std::string(name) + " ";
  const std::size_t at = r.body.find(line_start);
  if (at == std::string::npos) return -1;
  return std::stod(r.body.substr(at + line_start.size()));
}

// How many times `text` occurs in `log`.
std::size_t Occurrences(std::string_view log, std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = log.find(text); at != std::string_view::npos; at = log.find(text, at + 1))
    ++n;
  return n;
}

// The database gone, an instance that never heard another one has nobody to keep coherent
// with: CACHE_UNSYNCED_MAX_AGE passes again and again with the listener down, and its cached
// pages are served all along.
TEST(WebPageCacheWithoutDatabase, AloneItKeepsItsPagesThroughTheOutage) {
  auto started = Site::Start(
      {.settings = {{"CACHE_UNSYNCED_MAX_AGE", "1"}}, .templates_dir = ProbeTemplates()});
  ASSERT_TRUE(started) << started.error().Text();
  Site& site = **started;
  site.InsertArticle({.url = "a", .title = "А"});
  const Response before = site.Get("/article/a");
  ASSERT_EQ(before.status, 200);
  ASSERT_TRUE(site.Db().Drop());
  // Two of its bounds have passed with the listener down, each of which emptied the cache.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Metric(site, "quorvale_cache_unsynced_kept_total") < 2 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GE(Metric(site, "quorvale_cache_unsynced_kept_total"), 2);
  EXPECT_EQ(Metric(site, "quorvale_cache_unsynced_flushes_total"), 0);
  const Response after = site.Get("/article/a");
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.body, before.body);
  EXPECT_TRUE(
      Contains(site.ServerLog(), "page cache: not listening for other instances' changes ("))
      << site.ServerLog();
  EXPECT_TRUE(Contains(site.ServerLog(),
                       "no other instance has been heard, so pages are kept until it is back"))
      << site.ServerLog();
}

// A page emptied from the cache by a change cannot be built again once the database has gone:
// the copy it replaced is answered instead, every time, and the log says so once. A page that
// was never cached has no copy and fails.
TEST(WebPageCacheWithoutDatabase, AFlushedPageIsAnsweredFromItsLastCopy) {
  auto started = Site::Start({.templates_dir = ProbeTemplates()});
  ASSERT_TRUE(started) << started.error().Text();
  Site& site = **started;
  const auto a = site.InsertArticle({.url = "a", .title = "А"});
  site.InsertArticle({.url = "b", .title = "Б"});
  site.Link(a, site.InsertTag("t", "Т"));
  const std::string targets[] = {"/", "/article/a", "/tag/t", "/rss.xml"};
  std::vector<std::string> bodies;
  for (const auto& target : targets) {
    const Response r = site.Get(target);
    EXPECT_EQ(r.status, 200) << target;
    bodies.push_back(r.body);
  }
  site.Flush();
  ASSERT_TRUE(site.Db().Drop());

  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(targets); ++i) {
      SCOPED_TRACE(targets[i]);
      const Response r = site.Get(targets[i]);
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.body, bodies[i]);
    }
  }
  const Response uncached = site.Get("/article/b");
  EXPECT_NE(uncached.status, 200);
  EXPECT_EQ(Occurrences(site.ServerLog(), "page cache: the database cannot be reached ("), 1u)
      << site.ServerLog();
  EXPECT_TRUE(Contains(site.ServerLog(),
                       "pages are answered from their last copies until it is "
                       "back"))
      << site.ServerLog();
  EXPECT_EQ(Metric(site, "quorvale_page_cache_last_served_total"), 8);
}

// A page found missing loses its last copy: an outage never brings back what was gone.
TEST(WebPageCacheWithoutDatabase, APageFoundMissingHasNoLastCopy) {
  auto started = Site::Start({.templates_dir = ProbeTemplates()});
  ASSERT_TRUE(started) << started.error().Text();
  Site& site = **started;
  const auto a = site.InsertArticle({.url = "a", .title = "А"});
  ASSERT_EQ(site.Get("/article/a").status, 200);
  site.Exec("UPDATE article SET is_active = false WHERE id = " + std::to_string(a));
  site.Flush();
  EXPECT_EQ(site.Get("/article/a").status, 404);
  ASSERT_TRUE(site.Db().Drop());
  EXPECT_NE(site.Get("/article/a").status, 200);
}

// An article deleted or taken off the site loses its last copies, under every host it was
// read from, as its removal commits: an outage that comes later, before anyone asked for the
// page again, never brings it back. An article that was only changed keeps its copy.
TEST(WebPageCacheWithoutDatabase, ARemovedArticleHasNoLastCopy) {
  auto started = Site::Start(
      {.settings = {{"ERRORS_EMAIL", "errors@example.test"}}, .templates_dir = ProbeTemplates()});
  ASSERT_TRUE(started) << started.error().Text();
  Site& site = **started;
  const auto edit = [&](std::int64_t id, const std::string& url, const std::string& title,
                        const std::string& publish_time, bool active) {
    std::vector<std::pair<std::string, std::string>> fields = {{"title", title},
                                                               {"url", url},
                                                               {"text", "<p>Текст</p>"},
                                                               {"image", "/img/a.png"},
                                                               {"publish_time", publish_time}};
    if (active) fields.emplace_back("is_active", "on");
    const Response r =
        site.AdminPost("/admin/article/edit/" + std::to_string(id), EncodeForm(fields));
    EXPECT_EQ(r.status, 302) << url << ": " << site.ServerLog();
  };
  struct Case {
    std::string url;
    std::function<void(std::int64_t id)> change;
    bool kept;
  };
  const Case cases[] = {
      {"deleted",
       [&](std::int64_t id) {
         const Response r = site.AdminPost("/admin/article/delete/" + std::to_string(id), "");
         EXPECT_EQ(r.status, 302) << r.body;
       },
       false},
      {"drafted",
       [&](std::int64_t id) { edit(id, "drafted", "Черновик", "2026-12-01T12:00:00Z", false); },
       false},
      {"postponed",
       [&](std::int64_t id) { edit(id, "postponed", "Отложенная", "2030-05-01T10:00:00Z", true); },
       false},
      // Taken off the site under a new address: the copy under the old one goes too.
      {"renamed",
       [&](std::int64_t id) {
         edit(id, "renamed-draft", "Черновик", "2026-12-01T12:00:00Z", false);
       },
       false},
      {"edited",
       [&](std::int64_t id) { edit(id, "edited", "Новое", "2026-12-01T12:00:00Z", true); }, true},
  };
  const Headers hosts[] = {{{"Host", "blog.example"}}, {{"Host", "other.example"}}};
  std::map<std::string, std::string> before;  // "url host" -> body
  std::vector<std::int64_t> ids;
  for (const Case& c : cases) ids.push_back(site.InsertArticle({.url = c.url, .title = "Было"}));
  for (const Case& c : cases) {
    for (const Headers& host : hosts) {
      const Response r = site.Get("/article/" + c.url, host);
      ASSERT_EQ(r.status, 200) << c.url;
      before[c.url + " " + host[0].second] = r.body;
    }
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) cases[i].change(ids[i]);

  ASSERT_TRUE(site.Db().Drop());
  for (const Case& c : cases) {
    for (const Headers& host : hosts) {
      SCOPED_TRACE(c.url + " for " + host[0].second);
      const Response r = site.Get("/article/" + c.url, host);
      if (c.kept) {
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, before[c.url + " " + host[0].second]) << "its last copy";
      } else {
        EXPECT_EQ(r.status, 503) << r.body;
      }
    }
  }
}

}  // namespace
}  // namespace blog::tests::webapp
