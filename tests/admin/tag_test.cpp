// The tag administration: list, editor and deletion.

#include <string>

#include "tests/admin/admin_fixture.h"

namespace blog::tests::admin {
namespace {

using TagAdmin = AdminTest;

// The empty text has to be asked for before the first insert. The second request must then show
// both tags, so the list may not be answered from a copy of the first page.
TEST_F(TagAdmin, ListEmptyThenEveryTag) {
  EXPECT_TRUE(Contains(Get("/admin/tag").body, "Тегов пока нет"));
  InsertTag("go", "Go");
  InsertTag("cpp", "C++");
  auto list = Get("/admin/tag");
  EXPECT_EQ(list.status, 200);
  EXPECT_TRUE(Contains(list.body, "/tag/go"));
  EXPECT_TRUE(Contains(list.body, "C++"));
}

TEST_F(TagAdmin, AddShowsAnEmptyForm) {
  auto page = Get("/admin/tag/add");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(Contains(page.body, "Добавление тега"));
  EXPECT_EQ(InputValue(page.body, "tag"), "");
  EXPECT_EQ(InputValue(page.body, "url"), "");
  // A form opened for the first time has not been refused, so it carries no error mark.
  EXPECT_FALSE(Contains(page.body, "field-error"));
}

TEST_F(TagAdmin, AddRefusesAnEmptyNameAndATakenURL) {
  InsertTag("go", "Go");
  // Each form lists the name first and the URL second; the checks below rely on it when they read
  // form[0] and form[1]. The last case expects both messages together, so checking may not stop at
  // the first bad field.
  struct Case {
    Fields form;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {{{"tag", ""}, {"url", "new"}}, {"Тег обязательное поле"}},
      {{{"tag", "Golang"}, {"url", "go"}}, {"Тег с данным URL уже существует"}},
      {{{"tag", ""}, {"url", ""}}, {"Тег обязательное поле", "URL обязательное поле"}},
  };
  for (const auto& c : cases) {
    auto r = Post("/admin/tag/add", c.form);
    // A refusal is the form again with 200; only a stored change redirects with 302.
    EXPECT_EQ(r.status, 200);
    for (const auto& m : c.messages) EXPECT_TRUE(Contains(r.body, m)) << m << ": " << r.body;
    // The form shows again with what was posted, each value in its own field.
    EXPECT_EQ(InputValue(r.body, "tag"), c.form[0].second);
    EXPECT_EQ(InputValue(r.body, "url"), c.form[1].second);
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM tag"), "1");
}

TEST_F(TagAdmin, AddStoresAndEmptiesTheCache) {
  const auto a = InsertArticle("art", "Статья");
  // A page cached before a change made behind the server's back shows only after a flush.
  ASSERT_TRUE(Contains(Public("/article/art").body, "Статья"));
  Exec("UPDATE article SET title = 'Переименованная' WHERE id = " + std::to_string(a));
  // Proves that the old copy is really being served; without this the last check would pass even
  // if adding a tag flushed nothing.
  ASSERT_FALSE(Contains(Public("/article/art").body, "Переименованная"));

  // The new tag is not linked to the article, yet the article's page must be fresh afterwards: the
  // flush is not limited to pages that show the tag.
  auto r = Post("/admin/tag/add", {{"tag", "Rust"}, {"url", "rust"}});
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.Header("Location"), "/admin/tag");
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(Scalar("SELECT count(*) FROM tag WHERE url = 'rust' AND tag = 'Rust'"), "1");
  EXPECT_TRUE(Contains(Public("/article/art").body, "Переименованная"));
}

TEST_F(TagAdmin, EditShowsTheStoredTag) {
  const auto t = InsertTag("go", "Go");
  auto page = Get("/admin/tag/edit/" + std::to_string(t));
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(Contains(page.body, "Редактирование тега"));
  EXPECT_TRUE(Contains(page.body, "value=\"Go\""));
  EXPECT_TRUE(Contains(page.body, "value=\"go\""));
}

TEST_F(TagAdmin, EditKeepsItsOwnURLRefusesAnotherAndKeepsFieldsNotPosted) {
  const auto t = InsertTag("go", "Go");
  InsertTag("cpp", "C++");
  const std::string path = "/admin/tag/edit/" + std::to_string(t);
  // Name and URL joined in one value, such as "Golang go", so a single comparison covers both
  // columns.
  const std::string row = "SELECT tag || ' ' || url FROM tag WHERE id = " + std::to_string(t);
  ASSERT_TRUE(Contains(Public("/tag/go").body, "Go"));  // cached under the old name

  // The posted URL is already in the table, but in this tag's own row, so the check for a taken
  // URL must leave that row out.
  EXPECT_EQ(Post(path, {{"tag", "Golang"}, {"url", "go"}}).status, 302);
  EXPECT_EQ(Scalar(row), "Golang go");
  // The copy cached above held "Go", which does not contain "Golang", so this passes only if the
  // save emptied the cache.
  EXPECT_TRUE(Contains(Public("/tag/go").body, "Golang"));

  auto taken = Post(path, {{"tag", "Golang"}, {"url", "cpp"}});
  EXPECT_EQ(taken.status, 200);
  EXPECT_TRUE(Contains(taken.body, "Тег с данным URL уже существует"));
  EXPECT_EQ(Scalar(row), "Golang go");

  // A field that is not posted keeps its stored value: the URL stays "go". Posted but empty, as
  // further down, it is refused instead.
  auto only_name = Post(path, {{"tag", "Go!"}});
  EXPECT_EQ(only_name.status, 302);
  EXPECT_EQ(only_name.Header("Location"), "/admin/tag");
  EXPECT_EQ(Scalar(row), "Go! go");

  auto emptied = Post(path, {{"tag", "Go!"}, {"url", ""}});
  EXPECT_EQ(emptied.status, 200);
  EXPECT_TRUE(Contains(emptied.body, "URL обязательное поле"));
  EXPECT_EQ(Scalar(row), "Go! go");
}

TEST_F(TagAdmin, DeletionWarnsWhenUsedAndDeletesOnPostOnly) {
  const auto a = InsertArticle("art", "Статья");
  const auto used = InsertTag("go", "Go");
  const auto unused = InsertTag("cpp", "C++");
  Link(a, used);
  const std::string path = "/admin/tag/delete/" + std::to_string(used);
  // Puts the tag's page in the cache, so the not-found check at the end also needs the deletion to
  // flush it.
  ASSERT_TRUE(Contains(Public("/tag/go").body, "Статья"));  // cached

  // Every method here gets the confirmation page and deletes nothing, DELETE included; the count
  // of 2 below confirms it.
  for (const std::string& method : std::vector<std::string>{"GET", "PUT", "DELETE"}) {
    auto page = Send(method, path);
    EXPECT_EQ(page.status, 200) << method;
    EXPECT_TRUE(Contains(page.body, "«Go»")) << method;
    EXPECT_TRUE(Contains(page.body, "Тег используется")) << method;
  }
  EXPECT_FALSE(
      Contains(Get("/admin/tag/delete/" + std::to_string(unused)).body, "Тег используется"));
  EXPECT_EQ(Scalar("SELECT count(*) FROM tag"), "2");

  // Marks the log just before the POST, so that the statements counted below are those of the
  // deletion.
  MarkLog();
  auto r = Send("POST", path);
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.Header("Location"), "/admin/tag");
  EXPECT_EQ(r.body, "");
  const auto deletes = StatementsStartingWith("DELETE");
  ASSERT_EQ(deletes.size(), 1u);  // the tag row alone; the schema takes the links with it
  // The id travels as a parameter, so the statement's text is the same for every tag.
  EXPECT_EQ(deletes[0].text, "DELETE FROM tag WHERE id = $1");
  EXPECT_EQ(Scalar("SELECT count(*) FROM tag"), "1");
  EXPECT_TRUE(IsNotFoundPage(Public("/tag/go")));
}

TEST_F(TagAdmin, MissingTagIsTheNoRowErrorAndChangesNothing) {
  const auto t = InsertTag("go", "Go");
  // Only one tag exists, so its id plus 100 belongs to no row.
  const std::string missing = std::to_string(t + 100);
  MarkLog();
  for (const std::string& path :
       std::vector<std::string>{"/admin/tag/edit/" + missing, "/admin/tag/delete/" + missing}) {
    // A well-formed id without a row gives the internal error page, unlike a segment that is no
    // id, which gives the not-found page.
    EXPECT_TRUE(IsInternalErrorPage(Get(path))) << path;
    EXPECT_TRUE(IsInternalErrorPage(Post(path, {{"tag", "X"}, {"url", "x"}}))) << path;
  }
  EXPECT_TRUE(Contains(ServerLog(), "sql: no rows in result set"));
  // The row must be looked up before anything is written: even an UPDATE or DELETE that matches no
  // row would fail here.
  for (const auto& s : Statements()) {
    EXPECT_FALSE(s.text.starts_with("UPDATE") || s.text.starts_with("DELETE")) << s.text;
  }
  EXPECT_EQ(Scalar("SELECT tag FROM tag"), "Go");
}

TEST_F(TagAdmin, SegmentsThatAreNoIdAreNotFound) {
  InsertTag("go", "Go");
  // "1a" shows that a leading digit is not enough, and the twenty nines exceed the largest 64-bit
  // integer, 9223372036854775807, so an overflowing number counts as no id too.
  for (const std::string& segment : std::vector<std::string>{"abc", "1a", "99999999999999999999"}) {
    EXPECT_TRUE(IsNotFoundPage(Get("/admin/tag/edit/" + segment))) << segment;
    EXPECT_TRUE(IsNotFoundPage(Send("POST", "/admin/tag/delete/" + segment))) << segment;
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM tag"), "1");
}

}  // namespace
}  // namespace blog::tests::admin
