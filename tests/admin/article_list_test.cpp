// The administration article list and the deletion of articles.

#include <string>

#include "tests/admin/admin_fixture.h"

namespace blog::tests::admin {
namespace {

using ArticleList = AdminTest;

// The empty list has to be requested first, before the inserts. Afterwards the inactive article
// must be listed with an edit link like the active one, though the public site does not show it.
TEST_F(ArticleList, EmptyThenActiveAndInactiveAlike) {
  auto empty = Get("/admin");
  EXPECT_EQ(empty.status, 200);
  EXPECT_TRUE(Contains(empty.body, "Статей пока нет")) << empty.body;

  const auto shown = InsertArticle("shown", "Опубликованная");
  const auto hidden = InsertArticle("hidden", "Черновик", false);
  auto list = Get("/admin");
  EXPECT_EQ(list.status, 200);
  EXPECT_TRUE(Contains(list.body, "Опубликованная")) << list.body;
  EXPECT_TRUE(Contains(list.body, "Черновик")) << list.body;
  EXPECT_TRUE(Contains(list.body, "/admin/article/edit/" + std::to_string(shown)));
  EXPECT_TRUE(Contains(list.body, "/admin/article/edit/" + std::to_string(hidden)));
}

TEST_F(ArticleList, NeedsTheOwnersCredentials) {
  // Goes through the plain HTTP helper, because the fixture's own Get is let in to this same
  // address and would not show the refusal.
  auto r = platform::http::testing::Get(Port(), "/admin");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
}

// Even the HTTP method DELETE only shows the confirmation page with the article's title. The
// article has a link, so a removal that began with the links would be noticed too.
TEST_F(ArticleList, ConfirmationPageChangesNothingForAnyMethodButPost) {
  const auto id = InsertArticle("doomed", "Удаляемая статья");
  const auto tag = InsertTag("t", "Тег");
  Link(id, tag);
  const std::string path = "/admin/article/delete/" + std::to_string(id);
  MarkLog();
  for (const std::string& method : std::vector<std::string>{"GET", "PUT", "PATCH", "DELETE"}) {
    auto page = Send(method, path);
    EXPECT_EQ(page.status, 200) << method;
    EXPECT_TRUE(Contains(page.body, "«Удаляемая статья»")) << method << ": " << page.body;
  }
  EXPECT_EQ(Send("HEAD", path).status, 200);
  EXPECT_TRUE(StatementsStartingWith("DELETE").empty());
  EXPECT_EQ(Scalar("SELECT count(*) FROM article"), "1");
  EXPECT_EQ(LinkedTags(id), std::vector<std::string>{std::to_string(tag)});
}

TEST_F(ArticleList, PostRemovesLinksThenArticleAndEmptiesTheCache) {
  const auto id = InsertArticle("doomed", "Удаляемая статья");
  const auto keep = InsertArticle("kept", "Оставшаяся статья");
  const auto tag = InsertTag("t", "Тег");
  // Both articles carry the same tag, so a removal of links by tag instead of by article would
  // also hit the one that stays.
  Link(id, tag);
  Link(keep, tag);
  // The public page is cached now; only a flush makes the deletion visible there.
  ASSERT_TRUE(Contains(Public("/article/doomed").body, "Удаляемая статья"));

  MarkLog();
  auto r = Send("POST", "/admin/article/delete/" + std::to_string(id));
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.Header("Location"), "/admin");
  EXPECT_EQ(r.body, "");

  const auto deletes = StatementsStartingWith("DELETE");
  // Two statements in a fixed order, links first and then the article; the test stops if either is
  // missing, since both are indexed below.
  ASSERT_EQ(deletes.size(), 2u);
  EXPECT_EQ(deletes[0].text, "DELETE FROM article_tag WHERE article_id = $1");
  EXPECT_EQ(deletes[0].params, std::vector<std::string>{std::to_string(id)});
  // The space after "article" matters: without it "DELETE FROM article_tag" would match as well.
  EXPECT_TRUE(deletes[1].text.starts_with("DELETE FROM article ")) << deletes[1].text;
  EXPECT_EQ(Scalar("SELECT count(*) FROM article WHERE id = " + std::to_string(id)), "0");
  EXPECT_EQ(LinkedTags(keep), std::vector<std::string>{std::to_string(tag)});
  EXPECT_TRUE(IsNotFoundPage(Public("/article/doomed")));
}

// Having no link rows to remove is not an error and must not stop the deletion of the article
// itself.
TEST_F(ArticleList, AnArticleWithoutTagsIsDeletedAlike) {
  const auto id = InsertArticle("bare", "Без тегов");
  auto r = Send("POST", "/admin/article/delete/" + std::to_string(id));
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(Scalar("SELECT count(*) FROM article"), "0");
}

// Unlike the edit page, which answers an unknown id with "not found", this address gives the
// internal error page and logs the missing row. The POST must find the article before it deletes;
// otherwise a DELETE would be logged.
TEST_F(ArticleList, MissingArticleIsTheNoRowErrorAndRemovesNothing) {
  const auto id = InsertArticle("stays", "Остаётся");
  const auto tag = InsertTag("t", "Тег");
  Link(id, tag);
  for (const std::string& method : std::vector<std::string>{"GET", "POST"}) {
    auto r = Send(method, "/admin/article/delete/" + std::to_string(id + 100));
    EXPECT_TRUE(IsInternalErrorPage(r)) << method << ": " << r.body;
  }
  EXPECT_TRUE(Contains(ServerLog(), "sql: no rows in result set")) << ServerLog();
  EXPECT_TRUE(StatementsStartingWith("DELETE").empty());
  EXPECT_EQ(LinkedTags(id).size(), 1u);
}

TEST_F(ArticleList, PathIdSpellings) {
  const auto id = InsertArticle("spelled", "Статья по номеру");
  ASSERT_LT(id, 10);
  const std::string n = std::to_string(id);
  // For id 1 the segments are "1", "+1" and "001"; all are read as the number 1.
  for (const std::string& segment : std::vector<std::string>{n, "+" + n, "00" + n}) {
    auto r = Get("/admin/article/delete/" + segment);
    EXPECT_TRUE(Contains(r.body, "«Статья по номеру»")) << segment << ": " << r.body;
  }
  // Trailing letters are not cut off, and the last number, twenty nines, is too large for 64 bits;
  // it must be refused, not wrapped round to some other id.
  for (const std::string& segment :
       std::vector<std::string>{n + "a", "abc", "99999999999999999999"}) {
    EXPECT_TRUE(IsNotFoundPage(Get("/admin/article/delete/" + segment))) << segment;
    EXPECT_TRUE(IsNotFoundPage(Send("POST", "/admin/article/delete/" + segment))) << segment;
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM article"), "1");
}

}  // namespace
}  // namespace blog::tests::admin
