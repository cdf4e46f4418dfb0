// The owner's preview of any article, published or not: behind the guard, with its band,
// never cached and never indexed.

#include <string>

#include "tests/admin/admin_fixture.h"

namespace blog::tests::admin {
namespace {

using Preview = AdminTest;

TEST_F(Preview, ADraftIsShownAsItsPublicPageWithABand) {
  const auto id = InsertArticle("secret-draft", "Тайный черновик", false);
  const std::string path = "/admin/article/preview/" + std::to_string(id);
  auto r = Get(path);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(Contains(r.body, "Статья<br>Тайный черновик")) << "the article page's title";
  EXPECT_TRUE(Contains(r.body, "<p>Тайный черновик</p>")) << "the body as it is";
  EXPECT_TRUE(Contains(r.body, "class=\"draft-band is-draft\"")) << r.body;
  EXPECT_TRUE(Contains(r.body, "<strong>Черновик</strong>"));
  EXPECT_TRUE(Contains(r.body, "href=\"/admin/article/edit/" + std::to_string(id) + "\""));
  EXPECT_TRUE(Contains(r.body, "<meta name=\"robots\" content=\"noindex, nofollow\">"));
  EXPECT_EQ(r.Header("X-Robots-Tag"), "noindex, nofollow");
  EXPECT_EQ(r.Header("Cache-Control"), "no-store");
  EXPECT_FALSE(r.HasHeader("ETag")) << "nothing for a cache to keep";
  // Readers still find nothing there.
  EXPECT_EQ(Public("/article/secret-draft").status, 404);
}

TEST_F(Preview, NeverCachedWhileThePublicPageIs) {
  const auto id = InsertArticle("open", "Опубликованная");
  const std::string path = "/admin/article/preview/" + std::to_string(id);
  EXPECT_TRUE(Contains(Public("/article/open").body, "Опубликованная"));
  auto published = Get(path);
  EXPECT_TRUE(Contains(published.body, "class=\"draft-band\"")) << published.body;
  EXPECT_TRUE(Contains(published.body, "<strong>Предпросмотр</strong>"));

  // A change that bypasses the administration (so nothing flushes the page cache): the public
  // page keeps its cached copy, the preview reads the database every time.
  Exec("UPDATE article SET title = 'Исправленная' WHERE id = " + std::to_string(id));
  MarkLog();
  auto fresh = Get(path);
  EXPECT_TRUE(Contains(fresh.body, "Статья<br>Исправленная")) << fresh.body;
  EXPECT_EQ(StatementsStartingWith("SELECT id, url, publish_time, title, image, text").size(), 1u);
  EXPECT_TRUE(Contains(Public("/article/open").body, "Статья<br>Опубликованная"));
  // The preview put nothing in the cache: the draft band never reaches a reader.
  EXPECT_FALSE(Contains(Public("/article/open").body, "draft-band"));
}

TEST_F(Preview, GuardsAndMissingArticles) {
  const auto id = InsertArticle("draft", "Черновик", false);
  const std::string path = "/admin/article/preview/" + std::to_string(id);
  auto anonymous = platform::http::testing::Get(Port(), path);
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
  EXPECT_FALSE(Contains(anonymous->body, "Черновик"));

  EXPECT_TRUE(IsNotFoundPage(Get("/admin/article/preview/" + std::to_string(id + 100))));
  EXPECT_TRUE(IsNotFoundPage(Get("/admin/article/preview/abc")));
  // Only GET and HEAD: a preview changes nothing.
  EXPECT_EQ(Send("POST", path).status, 405);
  EXPECT_EQ(Send("HEAD", path).status, 200);

  // The editor links to it.
  auto editor = Get("/admin/article/edit/" + std::to_string(id));
  EXPECT_TRUE(Contains(editor.body, "href=\"" + path + "\"")) << editor.body;
  EXPECT_FALSE(Contains(editor.body, "href=\"/article/draft\""))
      << "a draft has no public page to open";
}

}  // namespace
}  // namespace blog::tests::admin
