// The article's earlier versions in the editor: listed newest first after saves that change
// the title or the body, loaded into the form by address (nothing stored until a save), and
// refused as missing when the article has no such version.

#include <string>

#include "tests/admin/admin_fixture.h"

namespace blog::tests::admin {
namespace {

using Revisions = AdminTest;
using blog::tests::ArticleForm;

Fields Saved(const std::string& title, const std::string& text) {
  Fields form = ArticleForm("versioned", title);
  for (auto& [name, value] : form) {
    if (name == "text") value = text;
  }
  form.emplace_back("format", "markdown");
  return form;
}

TEST_F(Revisions, ListedAfterSavesAndLoadedIntoTheForm) {
  const auto id = InsertArticle("versioned", "Первая");
  const std::string path = "/admin/article/edit/" + std::to_string(id);
  EXPECT_TRUE(Contains(Get(path).body, "Прежних версий пока нет"));

  ASSERT_EQ(Post(path, Saved("Вторая", "Текст *два*")).status, 302);
  ASSERT_EQ(Post(path, Saved("Вторая", "Текст *два*")).status, 302);  // no change: no version
  ASSERT_EQ(Post(path, Saved("Третья", "Текст *три*\r\n")).status, 302);
  EXPECT_EQ(Scalar("SELECT string_agg(title, ',' ORDER BY id) FROM article_revision"),
            "Первая,Вторая");
  EXPECT_EQ(Scalar("SELECT source FROM article_source"),
            "Текст *три*\n");  // LF, as a browser's CR LF

  const auto page = Get(path);
  const std::string newest = Scalar("SELECT max(id) FROM article_revision");
  const std::string oldest = Scalar("SELECT min(id) FROM article_revision");
  const auto at = [&](const std::string& revision) {
    return page.body.find("?revision=" + revision);
  };
  ASSERT_NE(at(newest), std::string::npos) << ServerLog();
  ASSERT_NE(at(oldest), std::string::npos);
  EXPECT_LT(at(newest), at(oldest));  // newest first
  EXPECT_TRUE(Contains(page.body, "Вторая · Markdown"));
  EXPECT_TRUE(Contains(page.body, "Первая · HTML"));  // stored before sources were kept

  MarkLog();
  const auto loaded = Get(path + "?revision=" + newest);
  EXPECT_EQ(loaded.status, 200);
  EXPECT_TRUE(Contains(loaded.body, "value=\"Вторая\"")) << loaded.body;
  EXPECT_TRUE(Contains(loaded.body, ">Текст *два*</textarea>"));
  EXPECT_TRUE(Contains(loaded.body, "value=\"markdown\" checked=\"\""));
  EXPECT_TRUE(Contains(loaded.body, "data-revision-loaded"));
  EXPECT_TRUE(Contains(loaded.body, "«Вторая»: она станет текущей, когда вы сохраните статью."));
  // The form posts to the editor itself, not to the version's address.
  EXPECT_TRUE(Contains(loaded.body, "action=\"" + path + "\""));
  for (const auto& s : Statements()) {
    EXPECT_FALSE(s.text.starts_with("INSERT") || s.text.starts_with("UPDATE")) << s.text;
  }
  EXPECT_EQ(Scalar("SELECT title FROM article"), "Третья");
}

TEST_F(Revisions, AnotherArticlesVersionIsNotFound) {
  const auto mine = InsertArticle("mine", "Моя");
  const auto other = InsertArticle("other", "Чужая");
  Fields form = ArticleForm("other", "Чужая, вторая");
  ASSERT_EQ(Post("/admin/article/edit/" + std::to_string(other), form).status, 302);
  const std::string theirs = Scalar("SELECT id FROM article_revision");
  for (const std::string& revision : {theirs, std::string("999999"), std::string("x")}) {
    auto r = Get("/admin/article/edit/" + std::to_string(mine) + "?revision=" + revision);
    EXPECT_TRUE(IsNotFoundPage(r)) << revision << ": " << r.status;
  }
}

}  // namespace
}  // namespace blog::tests::admin
