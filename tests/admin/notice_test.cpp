// The one-time message on the list pages after a save or a delete: the redirect stays as it
// was, the message comes with a short-lived cookie that the next list page reads and removes.

#include <string>

#include "tests/admin/admin_fixture.h"

namespace blog::tests::admin {
namespace {

using OneTimeMessage = AdminTest;

// "name=value" of a response's Set-Cookie.
std::string CookieOf(const Response& r) {
  const std::string set = r.Header("Set-Cookie");
  // Keeps only the part a browser would send back: "a=b; Path=/admin" becomes "a=b". With no ';'
  // find gives npos and the whole string is returned.
  return set.substr(0, set.find(';'));
}

TEST_F(OneTimeMessage, AfterEachChangeTheListSaysWhatHappenedOnce) {
  const auto article = InsertArticle("old", "Старая статья");
  const auto tag = InsertTag("go", "Go");
  auto edit_fields = ValidArticle("old");
  // Relies on ValidArticle putting the title first. The saved and deleted cases below both expect
  // this title in their messages.
  edit_fields[0].second = "Новое название";
  struct Case {
    std::string name;
    Response change;
    std::string list, location, message;
  };
  // The requests are sent here, while the array is built, and braced initializers run in order. So
  // the delete follows the edit and names the new title, and the deleted tag is already "Golang".
  // All six changes are done before the first list is read, so each message has to come from its
  // own response's cookie.
  const Case cases[] = {
      {"article added", Post("/admin/article/add", ValidArticle("fresh")), "/admin", "/admin",
       "Статья «Заметка fresh» добавлена"},
      {"article saved", Post("/admin/article/edit/" + std::to_string(article), edit_fields),
       "/admin", "/admin", "Статья «Новое название» сохранена"},
      {"article deleted", Send("POST", "/admin/article/delete/" + std::to_string(article)),
       "/admin", "/admin", "Статья «Новое название» удалена"},
      {"tag added", Post("/admin/tag/add", {{"tag", "C++"}, {"url", "cpp"}}), "/admin/tag",
       "/admin/tag", "Тег «C++» добавлен"},
      {"tag saved",
       Post("/admin/tag/edit/" + std::to_string(tag), {{"tag", "Golang"}, {"url", "go"}}),
       "/admin/tag", "/admin/tag", "Тег «Golang» сохранён"},
      {"tag deleted", Send("POST", "/admin/tag/delete/" + std::to_string(tag)), "/admin/tag",
       "/admin/tag", "Тег «Golang» удалён"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.change.status, 302) << c.change.body;
    EXPECT_EQ(c.change.Header("Location"), c.location);
    EXPECT_EQ(c.change.body, "");
    const std::string set = c.change.Header("Set-Cookie");
    // Matched as one piece, so the order of the attributes counts too.
    EXPECT_TRUE(Contains(set, "Path=/admin; Max-Age=60; HttpOnly; SameSite=Strict")) << set;

    auto shown = Send("GET", c.list, "", {{"Cookie", CookieOf(c.change)}});
    // Running from the attribute to the closing tag, the match pins the whole text of the notice,
    // not just a part of it.
    EXPECT_TRUE(Contains(shown.body, "role=\"status\" data-notice>" + c.message + "</div>"))
        << shown.body;
    // Max-Age=0 makes the browser drop the cookie; the visit without one below stands for its next
    // request.
    EXPECT_TRUE(Contains(shown.Header("Set-Cookie"), "Max-Age=0")) << "read once";
    auto again = Get(c.list);
    EXPECT_FALSE(Contains(again.body, "data-notice")) << "a plain visit says nothing";
  }
}

// A cookie the server did not sign puts nothing on the list: not a sentence of one's own
// choosing, nor a real cookie whose subject was changed.
TEST_F(OneTimeMessage, ACraftedCookieSaysNothing) {
  const Response added = Post("/admin/tag/add", {{"tag", "C++"}, {"url", "cpp"}});
  // Must stop here on failure: without a cookie rfind would give npos, and substr would throw.
  ASSERT_EQ(added.status, 302) << added.body;
  const std::string real = CookieOf(added);
  // Includes the dot, so it can be appended as it is to the second cookie below.
  const std::string signature = real.substr(real.rfind('.'));
  // The first cookie has no signature; the second carries a real one that was made for the subject
  // "C++".
  for (const std::string& cookie :
       {std::string("quorvale_notice=tag-added.%D0%92%D0%B0%D1%81%20%D0%"
                    "B2%D0%B7%D0%BB%D0%BE%D0%BC%D0%B0%D0%BB%D0%B8"),
        "quorvale_notice=tag-added.%D0%92%D0%B0%D1%81%20%D0%B2%D0%B7%D0%"
        "BB%D0%BE%D0%BC%D0%B0%D0%BB%D0%B8" +
            signature}) {
    SCOPED_TRACE(cookie);
    auto shown = Send("GET", "/admin/tag", "", {{"Cookie", cookie}});
    EXPECT_EQ(shown.status, 200);
    EXPECT_FALSE(Contains(shown.body, "data-notice")) << shown.body;
    EXPECT_FALSE(Contains(shown.body, "Вас взломали")) << shown.body;
  }
  // The untouched cookie still shows its message, which proves that the refusals above are due to
  // the cookies and not to a list that never shows notices.
  auto shown = Send("GET", "/admin/tag", "", {{"Cookie", real}});
  EXPECT_TRUE(Contains(shown.body, "Тег «C++» добавлен")) << shown.body;
}

TEST_F(OneTimeMessage, ApplyAndRefusedFormsSetNoMessage) {
  const auto article = InsertArticle("kept", "Статья");
  auto fields = ValidArticle("kept");
  // With this field a successful edit answers 200 instead of redirecting to the list, so there is
  // no next page to carry a message to.
  fields.emplace_back("action", "apply");
  auto applied = Post("/admin/article/edit/" + std::to_string(article), fields);
  EXPECT_EQ(applied.status, 200);
  EXPECT_FALSE(applied.HasHeader("Set-Cookie"));
  auto refused = Post("/admin/article/add", {{"title", ""}});
  EXPECT_EQ(refused.status, 200);
  EXPECT_FALSE(refused.HasHeader("Set-Cookie"));
  // A title with markup stays text on the page.
  auto tagged = Post("/admin/tag/add", {{"tag", "<b>жирный</b>"}, {"url", "bold"}});
  // The title has passed through the cookie by now, so this checks the escaping where the list
  // prints it.
  auto shown = Send("GET", "/admin/tag", "", {{"Cookie", CookieOf(tagged)}});
  EXPECT_TRUE(Contains(shown.body, "Тег «&lt;b&gt;жирный&lt;/b&gt;» добавлен")) << shown.body;
}

}  // namespace
}  // namespace blog::tests::admin
