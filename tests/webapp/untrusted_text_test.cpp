// Outside text on the real pages: titles and tag names are printed as text, never as markup;
// bytes that are not UTF-8 in an address or a posted form are the client's error, answered
// without asking the database and without an internal-error mail; a form with too many fields
// is refused before anything is stored.

#include <string>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

// The real templates; internal errors are logged (mail itself is off), so a log line tells
// that a request was taken for an internal error.
class WebUntrustedText : public ResetSiteTest<WebUntrustedText> {
 public:
  static SiteOptions Options() { return {.settings = {{"ERRORS_EMAIL", "owner@quorvale.ru"}}}; }
};

TEST_F(WebUntrustedText, TitlesAndTagNamesAreTextOnEveryPublicPage) {
  const std::string title = "vector<int> <img src=x onerror=alert(1)>";
  const std::string name = "<script>alert(1)</script> & Co";
  const auto article =
      site().InsertArticle({.url = "vector", .title = title, .text = "<p>Тело <b>статьи</b></p>"});
  const auto plain = site().InsertArticle({.url = "hello", .title = "Привет"});
  const auto tag = site().InsertTag("evil", name);
  site().Link(article, tag);
  site().Link(plain, tag);

  const std::string title_text = "vector&lt;int&gt; &lt;img src=x onerror=alert(1)&gt;";
  const std::string name_text = "&lt;script&gt;alert(1)&lt;/script&gt; &amp; Co";
  struct Case {
    std::string target;
    std::string heading;  // the page's h1, markup and text as it must be sent
  } cases[] = {
      {"/", "<h1 class=\"page-title\">Список статей</h1>"},
      {"/article/vector", "page-title--kicker\">Статья<br>" + title_text + "</h1>"},
      {"/article/hello", "page-title--kicker\">Статья<br>Привет</h1>"},
      {"/tag/evil", "page-title--kicker\">Тег<br>" + name_text + "</h1>"},
      {"/no/such/page", "<h1 class=\"page-title\">Страница не найдена</h1>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Response r = site().Get(c.target);
    EXPECT_TRUE(Contains(r.body, c.heading)) << r.body;
    // Wherever the title or the name shows (headings, cards, sidebar), it is text.
    EXPECT_FALSE(Contains(r.body, "<img src=x")) << r.body;
    EXPECT_FALSE(Contains(r.body, "<script>alert")) << r.body;
  }
  // The article body alone is the owner's HTML.
  EXPECT_TRUE(Contains(site().Get("/article/vector").body, "<p>Тело <b>статьи</b></p>"));
}

TEST_F(WebUntrustedText, AddressesThatAreNotUTF8AreNotFoundWithoutTheDatabase) {
  site().InsertArticle({.url = "first", .title = "Первая"});
  site().InsertTag("news", "Новости");
  const std::size_t statements = site().StatementCount();
  for (const std::string target :
       {"/article/\xff", "/article/caf\xe9", "/tag/\xc3\x28", "/tag/news\xed\xa0\x80"}) {
    SCOPED_TRACE(::testing::PrintToString(target));
    const Response r = site().Get(target);
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(IsNotFoundPage(r)) << r.body;
  }
  EXPECT_EQ(site().StatementCount(), statements);
  // Escapes are text as sent ("%FF"), looked up as usual, and found in no row.
  EXPECT_EQ(site().Get("/article/%FF").status, 404);
  EXPECT_GT(site().StatementCount(), statements);
  EXPECT_FALSE(Contains(site().ServerLog(), "UTF8")) << site().ServerLog();
}

TEST_F(WebUntrustedText, AFormTextThatIsNotUTF8IsRefusedWithAClearMessage) {
  // "Привет" as windows-1251, as a browser sends it for a page it takes for that encoding.
  const std::string cp1251 = "%CF%F0%E8%E2%E5%F2";
  struct Case {
    std::string target, form;
  } cases[] = {
      {"/admin/tag/add", "tag=" + cp1251 + "&url=privet"},
      {"/admin/article/add", "title=" + cp1251 +
                                 "&url=privet&text=x&image=%2Fimg%2Fa.png&is_active=on&"
                                 "publish_time=2026-12-01T12%3A00%3A00%2B03%3A00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::size_t statements = site().StatementCount();
    const Response r = site().AdminPost(c.target, c.form);
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(Contains(r.body, "Форма пришла не в кодировке UTF-8, поэтому ничего не сохранено."))
        << r.body;
    // Refused before the handler changed anything (the tag form before it asked anything).
    if (c.target == "/admin/tag/add") {
      EXPECT_EQ(site().StatementCount(), statements);
    }
  }
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM tag"), "0");
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM article"), "0");
  EXPECT_FALSE(Contains(site().ServerLog(), "UTF-8")) << site().ServerLog();

  // The same form in UTF-8 is stored.
  EXPECT_EQ(site()
                .AdminPost("/admin/tag/add", "tag=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82&url=privet")
                .status,
            302);
  EXPECT_EQ(site().Scalar("SELECT tag FROM tag"), "Привет");
}

// A body that breaks its own form (a multipart body without its closing boundary, JSON or
// XML that does not parse) is the client's unreadable request: 400, like the upload route,
// nothing stored, no internal error logged (and so none mailed).
TEST_F(WebUntrustedText, AMalformedBodyIsABadRequest) {
  struct Case {
    std::string target, type, body;
  } cases[] = {
      {"/admin/tag/add", "multipart/form-data; boundary=XyZ",
       "--XyZ\r\nContent-Disposition: form-data; name=\"tag\"\r\n\r\nx"},
      {"/admin/article/add", "multipart/form-data; boundary=XyZ", "--XyZ\r\nno end"},
      {"/admin/tag/add", "application/json", "{\"tag\": \"x\""},
      {"/admin/article/add", "application/json", "[1, 2]"},
      {"/admin/tag/add", "application/xml", "<form><tag>x</tag>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + c.type);
    const Response r = site().Owner("POST", c.target, {{"Content-Type", c.type}}, c.body);
    EXPECT_EQ(r.status, 400) << r.body;
  }
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM tag"), "0");
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM article"), "0");
  EXPECT_FALSE(Contains(site().ServerLog(), "cannot decode")) << site().ServerLog();
  EXPECT_FALSE(Contains(site().ServerLog(), "malformed multipart")) << site().ServerLog();
}

TEST_F(WebUntrustedText, AFormWithTooManyFieldsIsRefusedBeforeAnythingIsStored) {
  std::string form = "tag=x&url=x";
  for (int i = 0; i < 10'000; ++i) form += "&a=";
  const Response r = site().AdminPost("/admin/tag/add", form);
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM tag"), "0");
  EXPECT_FALSE(Contains(site().ServerLog(), "form fields")) << site().ServerLog();
}

}  // namespace
}  // namespace blog::tests::webapp
