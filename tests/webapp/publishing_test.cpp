// Scheduled publishing and the dates of change through the real server, with the real
// templates: an article published for a time still to come is nowhere public until the
// switch makes it public (the time brought by the test to the database's clock, the switch's
// effect waited for as a condition), and the administration tells when it comes out.

#include <chrono>
#include <string>
#include <thread>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

class WebPublishing : public ResetSiteTest<WebPublishing> {
 public:
  static SiteOptions Options() { return {.settings = {{"PUBLIC_URL", "https://blog.example"}}}; }

 protected:
  // Where each public place shows the article "future" (titled "Будущая статья", its body
  // the word "zeppelin", tagged "news"): one line per place that shows it.
  std::vector<std::string> PlacesShowingIt() {
    std::vector<std::string> places;
    auto shows = [&](const std::string& target, std::string_view text) {
      const Response r = site().Get(target);
      EXPECT_TRUE(r.status == 200 || r.status == 404) << target << ": " << r.status;
      if (r.status == 200 && Contains(r.body, text)) places.push_back(target);
    };
    shows("/", "Будущая статья");
    shows("/article/future", "Будущая статья");
    shows("/tag/news", "Будущая статья");
    shows("/article/old", "/article/future");  // the sidebar's newest
    shows("/rss.xml", "Будущая статья");
    shows("/sitemap.xml", "/article/future");
    shows("/search?q=zeppelin", "Будущая статья");
    return places;
  }
};

const std::vector<std::string> kEveryPlace = {
    "/",        "/article/future", "/tag/news",          "/article/old",
    "/rss.xml", "/sitemap.xml",    "/search?q=zeppelin",
};

TEST_F(WebPublishing, AScheduledArticleIsNowherePublicUntilTheSwitchMakesItPublic) {
  const auto news = site().InsertTag("news", "Новости");
  site().Link(site().InsertArticle({.url = "old", .title = "Старая"}), news);
  const Response saved = site().AdminPost("/admin/article/add",
                                          EncodeForm({{"title", "Будущая статья"},
                                                      {"url", "future"},
                                                      {"text", "<p>zeppelin</p>"},
                                                      {"image", "/img/future.png"},
                                                      {"is_active", "on"},
                                                      {"publish_time", "2030-05-01T10:00:00+03:00"},
                                                      {"tag", std::to_string(news)}}));
  ASSERT_EQ(saved.status, 302) << saved.body;
  EXPECT_EQ(PlacesShowingIt(), std::vector<std::string>{});

  // The owner sees when it comes out (at the database's offset, Europe/Moscow in scripts/test;
  // the browser shows the time in its own zone).
  const std::string when =
      "Запланирована на <time datetime=\"2030-05-01T10:00:00+03:00\" data-local-time>1 мая "
      "2030, 10:00</time>";
  EXPECT_TRUE(Contains(site().Owner("GET", "/admin").body, when));
  const std::string id = site().Scalar("SELECT id FROM article WHERE url = 'future'");
  EXPECT_TRUE(Contains(site().Owner("GET", "/admin/article/edit/" + id).body, when));
  EXPECT_TRUE(Contains(site().Owner("GET", "/admin/article/preview/" + id).body,
                       "Запланирована на 1 мая 2030, 10:00"));

  // Every cached place stays as it is without the switch: the page is served from the cache.
  const std::size_t before = site().StatementCount();
  EXPECT_FALSE(Contains(site().Get("/").body, "Будущая статья"));
  ASSERT_EQ(site().StatementCount(), before) << "the main page is cached";

  // The database's clock reaches the publish time; the switch (which runs every second)
  // empties the caches, so the cached main page shows the article.
  site().Exec("UPDATE article SET publish_time = now() - interval '1 minute' WHERE url = 'future'");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Contains(site().Get("/").body, "Будущая статья") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(PlacesShowingIt(), kEveryPlace);
  EXPECT_TRUE(Contains(site().ServerLog(),
                       "scheduled publishing: \"Будущая статья\" is public now (/article/future)"))
      << site().ServerLog();
  EXPECT_EQ(site().Scalar("SELECT scheduled FROM article WHERE url = 'future'"), "f");
  EXPECT_TRUE(Contains(site().Owner("GET", "/admin").body, "Опубликована"));
}

// The article page says when it last changed, a day and more after its publication, in its
// text and in its head.
TEST_F(WebPublishing, TheArticlePageTellsALaterChange) {
  site().InsertArticle(
      {.url = "edited", .title = "Правленая", .publish_time = "2026-12-01 08:00:00+00"});
  site().Exec("UPDATE article SET updated_at = '2026-12-20 10:00:00+00'");
  const Response r = site().Get("/article/edited");
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(Contains(
      r.body, "обновлено <time datetime=\"2026-12-20T13:00:00+03:00\">20 декабря 2026</time>"))
      << r.body;
  EXPECT_TRUE(Contains(
      r.body, "<meta property=\"article:modified_time\" content=\"2026-12-20T13:00:00+03:00\">"));
  EXPECT_TRUE(Contains(
      r.body, "<meta property=\"article:published_time\" content=\"2026-12-01T11:00:00+03:00\">"));
}

// A save through the editor records its time.
TEST_F(WebPublishing, ASaveRecordsWhenItChangedTheArticle) {
  const auto id = site().InsertArticle({.url = "saved", .title = "Сохраняемая"});
  EXPECT_EQ(site().Scalar("SELECT updated_at IS NULL FROM article"), "t");
  const Response r = site().AdminPost("/admin/article/edit/" + std::to_string(id),
                                      EncodeForm({{"title", "Сохранённая"},
                                                  {"url", "saved"},
                                                  {"text", "<p>Текст</p>"},
                                                  {"image", "/img/a.png"},
                                                  {"is_active", "on"},
                                                  {"publish_time", "2026-12-01T12:00:00Z"}}));
  ASSERT_EQ(r.status, 302) << r.body;
  EXPECT_EQ(site().Scalar("SELECT updated_at > now() - interval '1 minute' FROM article"), "t");
}

// The switch's log line quotes the title and the address with escapes: a line feed or a
// quotation mark in either (the editor takes any text) cannot make a line of its own or end
// the quotation early.
TEST_F(WebPublishing, TheSwitchsLogLineStaysOneLine) {
  const auto id =
      site().InsertArticle({.url = "two\nlines", .title = "Первая\n2027/01/01 \"вторая\""});
  site().Schedule(id, "-1 minute");
  const std::string line =
      "scheduled publishing: \"Первая\\n2027/01/01 \\\"вторая\\\"\" is public now "
      "(/article/two\\nlines)\n";
  // Either way the line is written, it holds this much on its first line.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Contains(site().ServerLog(), "is public now (/article/two") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(Contains(site().ServerLog(), line)) << site().ServerLog();
}

}  // namespace
}  // namespace blog::tests::webapp
