// The route table of the assembled application with the real templates: every row, the
// paths no row serves, letter case and trailing slashes, ":id<int>", methods, and the order
// in which the middleware rows see a request.

#include <string>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

// What a response must be, recognised by its status and a text only that page has.
struct Page {
  int status;
  std::string marker;  // empty: the body must be empty
};

const Page kMainPage{200, "Список статей</h1>"};
const Page kArticlePage{200, "Статья<br>Привет</h1>"};
const Page kTagPage{200, "Тег<br>Новости</h1>"};
const Page kAdminArticles{200, "<h1>Статьи</h1>"};
const Page kAdminTags{200, "<h1>Теги</h1>"};
const Page kNotFound{404, "Страница не найдена"};
const Page kUnauthorized{401, "Unauthorized"};

class WebRoutes : public ResetSiteTest<WebRoutes> {
 public:
  static SiteOptions Options() { return {}; }

 protected:
  void SetUp() override {
    ResetSiteTest::SetUp();
    if (HasFatalFailure()) return;
    article_ = std::to_string(site().InsertArticle({.url = "hello", .title = "Привет"}));
    tag_ = std::to_string(site().InsertTag("news", "Новости"));
    site().Link(std::stoll(article_), std::stoll(tag_));
  }

  void Expect(const Response& r, const Page& page) {
    EXPECT_EQ(r.status, page.status) << r.body;
    if (page.marker.empty()) {
      EXPECT_EQ(r.body, "");
    } else {
      EXPECT_TRUE(Contains(r.body, page.marker)) << "wanted " << page.marker << " in " << r.body;
    }
    if (page.status == 404) {
      EXPECT_TRUE(IsNotFoundPage(r)) << r.body;
    }
  }

  std::string article_, tag_;
};

TEST_F(WebRoutes, EveryRowAnswersItsPath) {
  struct Case {
    std::string method, target;
    bool owner;
    Page page;
  };
  const Case cases[] = {
      // Rows 6 to 8: the public pages, HEAD answered like GET without a body.
      {"GET", "/", false, kMainPage},
      {"HEAD", "/", false, {200, ""}},
      {"GET", "/tag/news", false, kTagPage},
      {"GET", "/article/hello", false, kArticlePage},
      {"GET", "/article/hello?from=feed", false, kArticlePage},
      {"GET", "/?page=2", false, kMainPage},
      {"HEAD", "/article/hello", false, {200, ""}},
      // Row 5 and the group of row 9 are behind the guard.
      {"GET", "/metrics", false, kUnauthorized},
      {"GET", "/metrics", true, {200, "Метрики сервера · 127.0.0.1"}},
      {"GET", "/admin", false, kUnauthorized},
      {"POST", "/admin/tag/add", false, kUnauthorized},
      // Rows 10 to 17.
      {"GET", "/admin", true, kAdminArticles},
      {"GET", "/admin/", true, kAdminArticles},
      {"GET", "/admin/article/add", true, {200, "Добавление статьи"}},
      {"GET", "/admin/article/edit/" + article_, true, {200, "Редактирование статьи"}},
      {"GET", "/admin/article/delete/" + article_, true, {200, "Удалить статью?"}},
      {"GET", "/admin/tag", true, kAdminTags},
      {"GET", "/admin/tag/add", true, {200, "Добавление тега"}},
      {"GET", "/admin/tag/edit/" + tag_, true, {200, "Редактирование тега"}},
      {"GET", "/admin/tag/delete/" + tag_, true, {200, "Удалить тег?"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + (c.owner ? " as the owner" : ""));
    Expect(c.owner ? site().Owner(c.method, c.target) : site().Send(c.method, c.target), c.page);
  }
}

// Routing ignores letter case and a trailing slash; parameters keep theirs.
TEST_F(WebRoutes, LetterCaseAndTrailingSlashes) {
  struct Case {
    std::string target;
    bool owner;
    Page page;
  };
  const Case cases[] = {
      {"/Article/hello", false, kArticlePage}, {"/ARTICLE/hello/", false, kArticlePage},
      {"/TAG/news", false, kTagPage},          {"/tag/news/", false, kTagPage},
      {"/ADMIN/TAG", true, kAdminTags},        {"/Admin/Tag/", true, kAdminTags},
      {"/ADMIN/TAG", false, kUnauthorized},    {"/METRICS", false, kUnauthorized},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Expect(c.owner ? site().Owner("GET", c.target) : site().Get(c.target), c.page);
  }
}

TEST_F(WebRoutes, PathsNoRowServesGetTheNotFoundPage) {
  struct Case {
    std::string target;
    bool owner;
    Page page;
  };
  const Case cases[] = {
      {"/no/such/page", false, kNotFound},
      {"/tag/", false, kNotFound},  // ":tag" takes a non-empty segment
      {"/article/hello/more", false, kNotFound},
      // The guard sees every path under the prefix, even those that no row serves.
      {"/admin/other", false, kUnauthorized},
      {"/admin/other", true, kNotFound},
      {"/administrator", false, kUnauthorized},
      {"/administrator", true, kNotFound},
      // ":id<int>" takes only a signed decimal integer.
      {"/admin/article/edit/abc", true, kNotFound},
      {"/admin/article/edit/1x", true, kNotFound},
      {"/admin/tag/delete/abc", true, kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + (c.owner ? " as the owner" : ""));
    Expect(c.owner ? site().Owner("GET", c.target) : site().Get(c.target), c.page);
  }
}

// "-5" reads as an integer, so rows 12 and 13 run and look the article up; "abc" matches
// no row and reaches no handler.
TEST_F(WebRoutes, NegativeIdsReachTheirRows) {
  const auto looked_up = [&](std::string_view value) {
    for (const auto& s : site().Statements()) {
      if (!s.params.empty() && s.params[0] == value) return true;
    }
    return false;
  };
  const Response abc = site().Owner("GET", "/admin/article/edit/abc");
  EXPECT_TRUE(IsNotFoundPage(abc)) << abc.body;
  EXPECT_FALSE(looked_up("abc"));

  // The editor shows a missing article as not found.
  const Response edit = site().Owner("GET", "/admin/article/edit/-5");
  EXPECT_EQ(edit.status, 404);
  EXPECT_TRUE(IsNotFoundPage(edit)) << edit.body;
  EXPECT_TRUE(looked_up("-5")) << "the editor did not look up the article -5";

  // The deletion page passes the database client's no-row error on: an internal error.
  const Response del = site().Owner("GET", "/admin/article/delete/-7");
  EXPECT_EQ(del.status, 500);
  EXPECT_TRUE(IsInternalErrorPage(del)) << del.body;
  EXPECT_TRUE(looked_up("-7"));

  // Digits beyond a 64-bit integer do not read as one: no row, no lookup.
  const Response huge = site().Owner("GET", "/admin/tag/edit/99999999999999999999");
  EXPECT_TRUE(IsNotFoundPage(huge)) << huge.body;
  EXPECT_FALSE(looked_up("99999999999999999999"));
}

TEST_F(WebRoutes, MethodsOutsideARowOrUnknown) {
  const Response post = site().Send("POST", "/");
  EXPECT_EQ(post.status, 405);
  EXPECT_TRUE(IsInternalErrorPage(post, 405));
  EXPECT_TRUE(Contains(post.Header("Allow"), "GET")) << post.Header("Allow");

  const Response del = site().Send("DELETE", "/article/hello");
  EXPECT_EQ(del.status, 405);
  EXPECT_TRUE(IsInternalErrorPage(del, 405));

  const Response brew = site().Send("BREW", "/");
  EXPECT_EQ(brew.status, 400);
  EXPECT_EQ(brew.body, "Invalid http method");
}

// Rows 1 to 4 in order: a static file leaves before the cross-origin handling; that runs
// before the guard, the token check and the routes, and answers OPTIONS itself.
TEST_F(WebRoutes, MiddlewareOrder) {
  const Headers origin = {{"Origin", "https://reader.example"}};

  const Response file = site().Get("/favicon.ico", origin);
  EXPECT_EQ(file.status, 200);
  EXPECT_FALSE(file.HasHeader("Access-Control-Allow-Origin"));
  EXPECT_FALSE(file.HasHeader("Vary"));

  struct Case {
    std::string method, target;
    int status;
  };
  const Case cases[] = {
      {"GET", "/", 200},          {"GET", "/admin", 401},       {"GET", "/api/thing", 403},
      {"GET", "/nothing", 404},   {"OPTIONS", "/admin", 204},   {"OPTIONS", "/nothing", 204},
      {"OPTIONS", "/api/x", 204}, {"OPTIONS", "/metrics", 204},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const Response r = site().Send(c.method, c.target, origin);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "*");
    EXPECT_TRUE(Contains(r.Header("Vary"), "Origin")) << r.Header("Vary");
    if (c.method == "OPTIONS") {
      EXPECT_EQ(r.body, "");
      EXPECT_FALSE(r.HasHeader("WWW-Authenticate"));
    }
  }
}

// One keep-alive connection carries pages, files and errors in turn; nothing of one answer
// (status, type, headers) leaks into the next.
TEST_F(WebRoutes, OneConnectionManyAnswers) {
  auto conn = platform::http::testing::Connection::Open(site().Port());
  ASSERT_TRUE(conn) << conn.error().Text();
  struct Case {
    std::string method, target;
    Page page;
  };
  const Case cases[] = {
      {"GET", "/nothing", kNotFound},
      {"GET", "/", kMainPage},
      {"GET", "/robots.txt", {200, "User-agent"}},
      {"GET", "/article/hello", kArticlePage},
      {"GET", "/api/thing", {403, "Внутренняя ошибка"}},
      {"GET", "/tag/news", kTagPage},
      {"OPTIONS", "/", {204, ""}},
      {"GET", "/admin", kUnauthorized},
      {"GET", "/", kMainPage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto r = conn->Do({.method = c.method, .target = c.target});
    ASSERT_TRUE(r) << r.error().Text();
    Expect(*r, c.page);
    if (Contains(r->body, "<!DOCTYPE html>")) {
      EXPECT_EQ(r->Header("Content-Type"), "text/html; charset=utf-8");
    } else if (c.target == "/robots.txt") {
      EXPECT_TRUE(Contains(r->Header("Content-Type"), "text/plain")) << r->Header("Content-Type");
    }
    EXPECT_EQ(r->HasHeader("WWW-Authenticate"), c.page.status == 401);
  }
}

// Requests the server cannot read go to the error handler with their own status.
TEST_F(WebRoutes, UnreadableRequests) {
  struct Case {
    std::string name, bytes;
    int status;
  };
  const Case cases[] = {
      {"body over 4 MiB",
       "POST /admin/tag/add HTTP/1.1\r\nHost: x\r\nContent-Length: 4194305\r\n\r\n", 413},
      {"headers too large",
       "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n", 431},
      {"not HTTP", "HELLO THERE\r\n\r\n", 400},
      // Exactly 4 MiB is still read: the route's own answer.
      {"body of 4 MiB",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 4194304\r\n\r\n" + std::string(4194304, 'a'),
       405},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = platform::http::testing::Connection::Open(site().Port());
    ASSERT_TRUE(conn) << conn.error().Text();
    (void)conn->Write(c.bytes);  // the server may stop reading early
    auto r = conn->Read();
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->status, c.status);
    EXPECT_TRUE(IsInternalErrorPage(*r, c.status));
  }
}

}  // namespace
}  // namespace blog::tests::webapp
