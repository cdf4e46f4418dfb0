// The administration and the pages when the database misbehaves or requests race, through
// the real binary: all-or-nothing writes (also under kill -9), links stored once, the URL
// race, bounded waits with a lock held, and a database configured differently.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "tests/admin/admin_fixture.h"

namespace blog::tests::admin {
namespace {

using namespace std::chrono_literals;

Fields WithTags(Fields fields, std::initializer_list<std::int64_t> ids) {
  for (auto id : ids) fields.emplace_back("tag", std::to_string(id));
  return fields;
}

Fields WithTitle(Fields fields, const std::string& title) {
  for (auto& [name, value] : fields) {
    if (name == "title") value = title;
  }
  return fields;
}

class Reliability : public AdminTest {
 protected:
  TestDatabase::Session Session() {
    auto session = db_->OpenSession();
    EXPECT_TRUE(session) << session.error().Text();
    return std::move(*session);
  }

  // Waits (up to 20 s) until no session but the asking one uses the test database.
  bool NoOtherSessions() {
    for (int i = 0; i < 2000; ++i) {
      if (Scalar("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                 "AND pid <> pg_backend_pid()") == "0") {
        return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Waits (up to 20 s) until a backend of the test database waits for a lock.
  bool SomeoneWaitsForALock() {
    for (int i = 0; i < 2000; ++i) {
      if (Scalar("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                 "AND wait_event_type = 'Lock'") != "0") {
        return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

// A tag deleted in another tab while the editor was open: the save stores nothing and shows
// the form again, with what was typed and a message saying why, instead of an internal
// error; sent again with the tags that are left, it is stored.
TEST_F(Reliability, ASaveWithATagDeletedMeanwhileShowsTheFormAgain) {
  const auto kept = InsertTag("kept", "Оставшийся");
  const auto gone = InsertTag("gone", "Пропавший");
  const auto a = InsertArticle("edited", "Прежняя");
  Exec("DELETE FROM tag WHERE id = " + std::to_string(gone));  // in another tab
  const std::string message = "один из выбранных тегов удалён, пока редактор был открыт";
  struct Case {
    std::string target, url;
  } cases[] = {{"/admin/article/add", "fresh"},
               {"/admin/article/edit/" + std::to_string(a), "edited"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto r = Post(c.target, WithTags(WithTitle(ValidArticle(c.url), "Новая"), {kept, gone}));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(Contains(r.body, message)) << r.body;
    EXPECT_TRUE(Contains(r.body, "value=\"Новая\"")) << "what was typed is kept: " << r.body;
    EXPECT_FALSE(Contains(ServerLog(), "article_tag_tag_id_fkey")) << ServerLog();
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM article"), "1");
  EXPECT_EQ(Scalar("SELECT title FROM article"), "Прежняя");
  EXPECT_EQ(Scalar("SELECT count(*) FROM article_tag"), "0");
  auto again = Post("/admin/article/add", WithTags(ValidArticle("fresh"), {kept}));
  EXPECT_EQ(again.status, 302) << again.body;
  EXPECT_EQ(Scalar("SELECT count(*) FROM article"), "2");
}

TEST_F(Reliability, SimultaneousIdenticalEditsStoreEachLinkOnce) {
  const auto a = InsertArticle("same", "Одна");
  const auto t1 = InsertTag("one", "Один");
  const auto t2 = InsertTag("two", "Два");
  Link(a, t1);
  const Fields form = WithTags(ValidArticle("same"), {t1, t2});
  std::vector<std::future<Response>> edits;
  for (int i = 0; i < 20; ++i) {
    edits.push_back(std::async(std::launch::async, [&] {
      return Post("/admin/article/edit/" + std::to_string(a), form);
    }));
  }
  for (auto& edit : edits) EXPECT_EQ(edit.get().status, 302);
  EXPECT_EQ(LinkedTags(a), (std::vector<std::string>{std::to_string(t1), std::to_string(t2)}));
}

// Another request stores the URL between the form's check and its write: the unique index
// refuses the write, and the form shows the message the check gives.
TEST_F(Reliability, AURLTakenMeanwhileShowsTheFormsMessage) {
  const auto a = InsertArticle("mine", "Моя");
  const auto t = InsertTag("mytag", "Мой");
  const std::string article_taken = "Статья с данным URL уже существует";
  const std::string tag_taken = "Тег с данным URL уже существует";
  struct Case {
    std::string name, path;
    Fields form;
    std::string other_row;  // inserted by the test's own transaction
    std::string message, count;
  };
  const Case cases[] = {
      {"add article", "/admin/article/add", ValidArticle("race1"),
       "INSERT INTO article (url, publish_time, title, text) VALUES ('race1', now(), 'Ч', 'x')",
       article_taken, "SELECT count(*) FROM article WHERE url = 'race1'"},
      {"edit article", "/admin/article/edit/" + std::to_string(a), ValidArticle("race2"),
       "INSERT INTO article (url, publish_time, title, text) VALUES ('race2', now(), 'Ч', 'x')",
       article_taken, "SELECT count(*) FROM article WHERE url = 'race2'"},
      {"add tag",
       "/admin/tag/add",
       {{"tag", "Гонка"}, {"url", "race3"}},
       "INSERT INTO tag (url, tag) VALUES ('race3', 'Чужой')",
       tag_taken,
       "SELECT count(*) FROM tag WHERE url = 'race3'"},
      {"edit tag",
       "/admin/tag/edit/" + std::to_string(t),
       {{"tag", "Гонка"}, {"url", "race4"}},
       "INSERT INTO tag (url, tag) VALUES ('race4', 'Чужой')",
       tag_taken,
       "SELECT count(*) FROM tag WHERE url = 'race4'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto other = Session();
    ASSERT_TRUE(other.Exec("BEGIN"));
    ASSERT_TRUE(other.Exec(c.other_row));
    auto response = std::async(std::launch::async, [&] { return Post(c.path, c.form); });
    ASSERT_TRUE(SomeoneWaitsForALock());  // the write waits on the index for our row
    ASSERT_TRUE(other.Exec("COMMIT"));
    const Response r = response.get();
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(Contains(r.body, c.message)) << r.body;
    EXPECT_EQ(Scalar(c.count), "1");  // the other request's row only
  }
  EXPECT_EQ(Scalar("SELECT url FROM article WHERE id = " + std::to_string(a)), "mine");
  EXPECT_EQ(Scalar("SELECT url FROM tag WHERE id = " + std::to_string(t)), "mytag");
}

// A row lock held by someone else: the save waits no longer than the statement time-out,
// and a page that finds every connection taken waits no longer than the pool's wait limit.
TEST_F(Reliability, ALockHeldElsewhereBoundsEveryWait) {
  RestartApp(
      {{"DB_MAX_OPEN_CONNS", "1"}, {"DB_STATEMENT_TIMEOUT", "3"}, {"DB_POOL_WAIT_TIMEOUT", "1"}});
  const auto a = InsertArticle("locked", "Запертая");
  auto holder = Session();
  ASSERT_TRUE(holder.Exec("BEGIN"));
  ASSERT_TRUE(
      holder.Exec("SELECT id FROM article WHERE id = " + std::to_string(a) + " FOR UPDATE"));

  auto save = std::async(std::launch::async, [&] {
    return Post("/admin/article/edit/" + std::to_string(a),
                WithTitle(ValidArticle("locked"), "Новая"));
  });
  ASSERT_TRUE(SomeoneWaitsForALock());  // the save holds the only connection, waiting
  const Response busy = Public("/");
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.Header("Retry-After"), "5");
  EXPECT_TRUE(Contains(busy.body, "Сервер перегружен")) << busy.body;

  const Response saved = save.get();
  EXPECT_TRUE(IsInternalErrorPage(saved)) << saved.status << saved.body;
  EXPECT_TRUE(Contains(ServerLog(), "canceling statement due to statement timeout")) << ServerLog();
  ASSERT_TRUE(holder.Exec("ROLLBACK"));
  EXPECT_EQ(Scalar("SELECT title FROM article WHERE id = " + std::to_string(a)), "Запертая");

  EXPECT_EQ(Public("/").status, 200);
  EXPECT_EQ(Post("/admin/article/edit/" + std::to_string(a), ValidArticle("locked")).status, 302);
}

// A save whose client goes away runs to its end: it waits for a row lock held elsewhere, the
// client resets its connection meanwhile, and the save neither gives up its wait nor rolls
// back: once the lock is let go it commits, whether or not anyone reads the answer.
TEST_F(Reliability, ASaveWhoseClientLeavesRunsToItsEnd) {
  const auto a = InsertArticle("left", "Прежняя");
  auto holder = Session();
  ASSERT_TRUE(holder.Exec("BEGIN"));
  ASSERT_TRUE(
      holder.Exec("SELECT id FROM article WHERE id = " + std::to_string(a) + " FOR UPDATE"));

  const std::string body = EncodeForm(WithTitle(ValidArticle("left"), "Новая"));
  auto client = platform::http::testing::Connection::Open(Port());
  ASSERT_TRUE(client) << client.error().Text();
  ASSERT_TRUE(client->Write("POST /admin/article/edit/" + std::to_string(a) +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic "
                            "b3duZXI6czNjcmV0\r\nContent-Type: application/x-www-form-urlencoded"
                            "\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body));
  ASSERT_TRUE(SomeoneWaitsForALock());
  client->Reset();
  // A cancelled save would give up its wait within milliseconds of the reset.
  for (int i = 0; i < 50; ++i) {
    ASSERT_NE(Scalar("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                     "AND wait_event_type = 'Lock'"),
              "0")
        << "the save stopped waiting once its client had gone";
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(holder.Exec("ROLLBACK"));
  std::string title;
  for (int i = 0; i < 1000 && title != "Новая"; ++i) {
    title = Scalar("SELECT title FROM article WHERE id = " + std::to_string(a));
    if (title != "Новая") std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(title, "Новая");
}

// kill -9 while edits follow one another: what is stored is one whole edit, the last one
// acknowledged or the one in flight, its title and its links together. Every other round the
// kill comes while an edit waits in the middle of its statements (its link insert waits for
// a tag row that the test has locked); the others kill right after an acknowledgement.
TEST_F(Reliability, KillDuringAWriteLoopLeavesOneWholeEdit) {
  std::vector<std::int64_t> tags;
  for (int i = 0; i < 4; ++i) {
    tags.push_back(InsertTag("t" + std::to_string(i), "Т" + std::to_string(i)));
  }
  const auto a = InsertArticle("loop", "v0");
  // Edit n carries the title "v<n>" and the tags n and n+1 (mod 4): it adds the link to
  // tag n+1 and removes the one to tag n-1.
  auto chosen = [&](int n) {
    std::vector<std::string> ids = {std::to_string(tags[n % 4]), std::to_string(tags[(n + 1) % 4])};
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  const std::string path = "/admin/article/edit/" + std::to_string(a);
  int stored = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int free_edits = 1 + round % 3;
    std::atomic<int> acknowledged{stored};
    std::atomic<bool> go{false};
    std::atomic<bool> stopped{false};
    std::string stop;  // why the writer stopped, written before `stopped` is set
    std::thread writer([&, first = stored + 1] {
      for (int n = first;; ++n) {
        if (n == first + free_edits) {
          while (!go.load()) std::this_thread::yield();
        }
        Fields form = WithTitle(ValidArticle("loop"), "v" + std::to_string(n));
        for (const auto& id : chosen(n)) form.emplace_back("tag", id);
        auto r = TryPost(path, form);
        if (!r || r->status != 302) {  // killed, or refused
          stop = r ? "status " + std::to_string(r->status) + ": " + r->body : r.error().Text();
          stopped = true;
          return;
        }
        acknowledged = n;
      }
    });
    // However the round ends, the writer is released and joined first.
    struct Join {
      std::atomic<bool>& go;
      std::unique_ptr<AppProcess>& app;
      std::thread& writer;
      ~Join() {
        go = true;
        if (writer.joinable()) {
          app->Kill();
          writer.join();
        }
      }
    } join{go, app_, writer};
    // Waits until edit `n` is acknowledged; false when the writer stopped first or after 60 s.
    auto acknowledged_up_to = [&](int n) {
      const auto until = std::chrono::steady_clock::now() + 60s;
      while (acknowledged.load() < n) {
        if (stopped || std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
      }
      return true;
    };
    // `stop` may be read once `stopped` is seen.
    auto why = [&] { return stopped ? stop : std::string("no answer within 60 s"); };
    ASSERT_TRUE(acknowledged_up_to(stored + free_edits)) << why();
    std::optional<TestDatabase::Session> holder;
    if (round % 2 == 0) {
      const int next = stored + free_edits + 1;
      holder.emplace(Session());
      ASSERT_TRUE(holder->Exec("BEGIN"));
      ASSERT_TRUE(holder->Exec(
          "SELECT id FROM tag WHERE id = " + std::to_string(tags[(next + 1) % 4]) + " FOR UPDATE"));
      go = true;
      ASSERT_TRUE(SomeoneWaitsForALock());
    } else {
      go = true;
      ASSERT_TRUE(acknowledged_up_to(stored + free_edits + 1)) << why();
    }
    app_->Kill();
    writer.join();
    holder.reset();  // the lock goes; a statement that waited for it ends its session
    ASSERT_TRUE(NoOtherSessions());

    const std::string title = Scalar("SELECT title FROM article WHERE id = " + std::to_string(a));
    ASSERT_TRUE(title.starts_with("v")) << title;
    const int n = std::stoi(title.substr(1));
    EXPECT_GE(n, acknowledged.load());
    EXPECT_LE(n, acknowledged.load() + 1);
    EXPECT_EQ(LinkedTags(a), chosen(n)) << title;
    stored = n;
    RestartApp();
  }
}

TEST_F(Reliability, ADatabaseWithOtherDateStylesStillServesArticles) {
  struct Case {
    const char* name;
    const char* database;     // ALTER DATABASE ... SET, or null
    const char* pgdatestyle;  // the server process's environment, or null
  };
  const Case cases[] = {
      {"database DateStyle", "datestyle = 'SQL, DMY'", nullptr},
      {"database IntervalStyle", "intervalstyle = 'iso_8601'", nullptr},
      {"PGDATESTYLE", nullptr, "German"},
  };
  InsertArticle("styled", "Со стилем");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("ALTER DATABASE " + db_->Name() + " RESET ALL");
    if (c.database) Exec("ALTER DATABASE " + db_->Name() + " SET " + c.database);
    if (c.pgdatestyle) ::setenv("PGDATESTYLE", c.pgdatestyle, 1);
    RestartApp();  // inherits the environment
    ::unsetenv("PGDATESTYLE");
    const Response page = Public("/article/styled");
    EXPECT_EQ(page.status, 200) << page.body;
    EXPECT_TRUE(Contains(page.body, "1 декабря 2026")) << page.body;
    EXPECT_EQ(Public("/admin").status, 401);  // the server is still up
  }
  Exec("ALTER DATABASE " + db_->Name() + " RESET ALL");
}

TEST_F(Reliability, APageReadAgainAfterASchemaChangeIsServed) {
  RestartApp({{"DB_MAX_OPEN_CONNS", "1"}});  // so that every request uses one connection
  const auto a = InsertArticle("tagged", "С тегом");
  Link(a, InsertTag("news", "Новости"));
  ASSERT_EQ(Public("/tag/news").status, 200);  // its statements prepared on the connection
  Exec("ALTER TABLE tag ALTER COLUMN tag TYPE text");
  ASSERT_EQ(Post("/admin/article/add", ValidArticle("flush")).status, 302);  // empties the cache
  const Response page = Public("/tag/news");
  EXPECT_EQ(page.status, 200) << page.body;
  EXPECT_TRUE(Contains(page.body, "С тегом"));
}

}  // namespace
}  // namespace blog::tests::admin
