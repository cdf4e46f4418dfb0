// The administration article list and the deletion of articles.

#include <string>

#include "tests/admin/admin_fixture.h"

namespace blog::tests::admin {
namespace {

using ArticleList = AdminTest;

TEST_F(ArticleList, EmptyThenActiveAndInactiveAlike) {
  // Has to come before the inserts: the message for an empty list appears only while there are no
  // articles.
  auto empty = Get("/admin");
  EXPECT_EQ(empty.status, 200);
  EXPECT_TRUE(Contains(empty.body, "Статей пока нет")) << empty.body;

  const auto shown = InsertArticle("shown", "Опубликованная");
  const auto hidden = InsertArticle("hidden", "Черновик", false);
  auto list = Get("/admin");
  EXPECT_EQ(list.status, 200);
  EXPECT_TRUE(Contains(list.body, "Опубликованная")) << list.body;
  EXPECT_TRUE(Contains(list.body, "Черновик")) << list.body;
  // Both rows link to their editor, so an inactive article stays reachable here although readers
  // cannot open it.
  EXPECT_TRUE(Contains(list.body, "/admin/article/edit/" + std::to_string(shown)));
  EXPECT_TRUE(Contains(list.body, "/admin/article/edit/" + std::to_string(hidden)));
}

TEST_F(ArticleList, NeedsTheOwnersCredentials) {
  // Goes to the port directly instead of through the fixture's own Get, which the other tests use
  // to reach these pages, so this request carries no credentials.
  auto r = platform::http::testing::Get(Port(), "/admin");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
}

TEST_F(ArticleList, ConfirmationPageChangesNothingForAnyMethodButPost) {
  const auto id = InsertArticle("doomed", "Удаляемая статья");
  const auto tag = InsertTag("t", "Тег");
  Link(id, tag);
  const std::string path = "/admin/article/delete/" + std::to_string(id);
  MarkLog();
  // DELETE is among the methods that only show the confirmation page; the HTTP method alone must
  // not remove anything.
  for (const std::string& method : std::vector<std::string>{"GET", "PUT", "PATCH", "DELETE"}) {
    auto page = Send(method, path);
    EXPECT_EQ(page.status, 200) << method;
    EXPECT_TRUE(Contains(page.body, "«Удаляемая статья»")) << method << ": " << page.body;
  }
  EXPECT_EQ(Send("HEAD", path).status, 200);
  EXPECT_TRUE(StatementsStartingWith("DELETE").empty());
  EXPECT_EQ(Scalar("SELECT count(*) FROM article"), "1");
  // The link is checked too, since a deletion starts with the links and could have stopped before
  // the article.
  EXPECT_EQ(LinkedTags(id), std::vector<std::string>{std::to_string(tag)});
}

TEST_F(ArticleList, PostRemovesLinksThenArticleAndEmptiesTheCache) {
  const auto id = InsertArticle("doomed", "Удаляемая статья");
  // A second article with the same tag. It shows that the link deletion is limited by article and
  // does not take every link of the tag.
  const auto keep = InsertArticle("kept", "Оставшаяся статья");
  const auto tag = InsertTag("t", "Тег");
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
  // The links go first and the article second, so at no point does a link refer to an article that
  // is already gone.
  ASSERT_EQ(deletes.size(), 2u);
  EXPECT_EQ(deletes[0].text, "DELETE FROM article_tag WHERE article_id = $1");
  EXPECT_EQ(deletes[0].params, std::vector<std::string>{std::to_string(id)});
  // The space after "article" matters: without it the prefix would also match a statement on
  // article_tag.
  EXPECT_TRUE(deletes[1].text.starts_with("DELETE FROM article ")) << deletes[1].text;
  EXPECT_EQ(Scalar("SELECT count(*) FROM article WHERE id = " + std::to_string(id)), "0");
  EXPECT_EQ(LinkedTags(keep), std::vector<std::string>{std::to_string(tag)});
  // The page was cached above with the article on it, so a not-found answer means that the cached
  // copy is gone.
  EXPECT_TRUE(IsNotFoundPage(Public("/article/doomed")));
}

// Removing the links then matches no rows, which must not count as a failure or stop the article
// itself from being deleted.
TEST_F(ArticleList, AnArticleWithoutTagsIsDeletedAlike) {
  const auto id = InsertArticle("bare", "Без тегов");
  auto r = Send("POST", "/admin/article/delete/" + std::to_string(id));
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(Scalar("SELECT count(*) FROM article"), "0");
}

TEST_F(ArticleList, MissingArticleIsTheNoRowErrorAndRemovesNothing) {
  const auto id = InsertArticle("stays", "Остаётся");
  const auto tag = InsertTag("t", "Тег");
  Link(id, tag);
  // Both the confirmation page and the deletion look the article up first. A missing row ends the
  // request there, before any DELETE runs, and gives the internal error page rather than the
  // not-found one.
  for (const std::string& method : std::vector<std::string>{"GET", "POST"}) {
    auto r = Send(method, "/admin/article/delete/" + std::to_string(id + 100));
    EXPECT_TRUE(IsInternalErrorPage(r)) << method << ": " << r.body;
  }
  EXPECT_TRUE(Contains(ServerLog(), "sql: no rows in result set")) << ServerLog();
  EXPECT_TRUE(StatementsStartingWith("DELETE").empty());
  // The tag of the existing article is still linked, so the request for the missing id touched
  // nothing else.
  EXPECT_EQ(LinkedTags(id).size(), 1u);
}

TEST_F(ArticleList, PathIdSpellings) {
  const auto id = InsertArticle("spelled", "Статья по номеру");
  // Keeps the number to a single digit; for id 1 the accepted spellings below are "1", "+1" and
  // "001".
  ASSERT_LT(id, 10);
  const std::string n = std::to_string(id);
  // The segment is read as a decimal integer, so a plus sign and leading zeros still name the same
  // article.
  for (const std::string& segment : std::vector<std::string>{n, "+" + n, "00" + n}) {
    auto r = Get("/admin/article/delete/" + segment);
    EXPECT_TRUE(Contains(r.body, "«Статья по номеру»")) << segment << ": " << r.body;
  }
  // A trailing letter, no digits at all, and twenty digits, which is more than a signed 64-bit
  // integer can hold. Each gives the not-found page for GET and POST alike, not an internal error.
  for (const std::string& segment :
       std::vector<std::string>{n + "a", "abc", "99999999999999999999"}) {
    EXPECT_TRUE(IsNotFoundPage(Get("/admin/article/delete/" + segment))) << segment;
    EXPECT_TRUE(IsNotFoundPage(Send("POST", "/admin/article/delete/" + segment))) << segment;
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM article"), "1");
}

// ---- The list a page at a time, filtered ----

// The articles of a list page as "id title", in the order shown.
std::vector<std::string> ListedRows(const std::string& page) {
  std::vector<std::string> rows;
  // Ends right where the id begins. The "title" cell is part of the marker so that other links to
  // the editor in the same row are not counted twice.
  const std::string marker = "<td class=\"title\"><a href=\"/admin/article/edit/";
  for (std::size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at)) {
    at += marker.size();
    // The id runs up to the closing quote of the href, and the title from the next ">" to the next
    // "<", which skips any further attributes. A link to id 7 with the text Go gives "7 Go"; the
    // title keeps its HTML escapes.
    const std::size_t quote = page.find('"', at);
    const std::size_t text = page.find('>', quote) + 1;
    rows.push_back(page.substr(at, quote - at) + " " +
                   page.substr(text, page.find('<', text) - text));
  }
  return rows;
}

// The href of each link of the page's pager, in order.
std::vector<std::string> PagerLinks(const std::string& page) {
  std::vector<std::string> links;
  const std::size_t nav = page.find("<nav class=\"pager\"");
  // A list that fits on one page has no pager, which is reported as no links.
  if (nav == std::string::npos) return links;
  const std::size_t end = page.find("</nav>", nav);
  // npos is the largest size_t, so running out of links fails `at < end` just as a link beyond the
  // pager does.
  for (std::size_t at = page.find("href=\"", nav); at < end; at = page.find("href=\"", at)) {
    // Skips the six characters of href=" to reach the address. It is copied as it stands in the
    // markup, so "&" appears as "&amp;" in the results.
    at += 6;
    links.push_back(page.substr(at, page.find('"', at) - at));
  }
  return links;
}

class ArticleListPages : public AdminTest {
 protected:
  // `n` published articles "Статья 1" ... "Статья n", one a day, the last one newest.
  void InsertMany(int n) {
    // A single statement makes all the rows, which keeps large lists quick. Article n gets the URL
    // "a" followed by n and the date n days after 1 January 2020, so the order by date is known
    // and each article is already published.
    Exec(
        "INSERT INTO article (url, publish_time, title, text, is_active) SELECT 'a' || n, "
        "'2020-01-01T00:00:00Z'::timestamptz + n * interval '1 day', 'Статья ' || n, "
        "'<p>Текст</p>', true FROM generate_series(1, " +
        std::to_string(n) + ") AS n");
  }
  // The URL is pasted into the SQL as it is, so it must not contain a quote.
  std::string IdOf(const std::string& url) {
    return Scalar("SELECT id FROM article WHERE url = '" + url + "'");
  }
};

TEST_F(ArticleListPages, FiftyAPageNewestFirstWithLinksToTheOthers) {
  // 120 articles make pages of 50, 50 and 20: the first shows 120 down to 71, the last 20 down to
  // 1.
  InsertMany(120);
  const auto first = Get("/admin");
  ASSERT_EQ(first.status, 200);
  const auto rows = ListedRows(first.body);
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.front(), IdOf("a120") + " Статья 120");
  EXPECT_EQ(rows.back(), IdOf("a71") + " Статья 71");
  EXPECT_TRUE(Contains(first.body, "Всего статей: 120")) << first.body;
  // Links to pages 2 and 3, then the "next" link, which is page 2 again. The current page is not a
  // link.
  EXPECT_EQ(PagerLinks(first.body),
            (std::vector<std::string>{"/admin?page=2", "/admin?page=3", "/admin?page=2"}));

  const auto last = Get("/admin?page=3");
  ASSERT_EQ(last.status, 200);
  const auto lastRows = ListedRows(last.body);
  ASSERT_EQ(lastRows.size(), 20u);
  EXPECT_EQ(lastRows.front(), IdOf("a20") + " Статья 20");
  EXPECT_EQ(lastRows.back(), IdOf("a1") + " Статья 1");
  // The "previous" link comes first, then pages 1 and 2. Page 1 is written without a page
  // parameter, so it has one address.
  EXPECT_EQ(PagerLinks(last.body),
            (std::vector<std::string>{"/admin?page=2", "/admin", "/admin?page=2"}));
  EXPECT_EQ(ListedRows(Get("/admin?page=1").body), rows) << "page 1 is the list itself";
}

TEST_F(ArticleListPages, APageThatIsNoPageIsTheNotFoundPage) {
  // One more than a full page, so page 2 exists with a single row and page 3 is the first that
  // does not.
  InsertMany(51);
  EXPECT_EQ(ListedRows(Get("/admin?page=2").body).size(), 1u);
  // Only the plain spelling of a page number is accepted: "+2", "02" and a trailing space are
  // refused although page 2 exists. Ids in the path are read more loosely, as the test of their
  // spellings shows.
  for (const std::string page :
       {"3", "0", "-1", "+2", "02", "abc", "", "1.5", "2%20", "9999999999"}) {
    SCOPED_TRACE(page);
    EXPECT_TRUE(IsNotFoundPage(Get("/admin?page=" + page)));
  }
  EXPECT_TRUE(IsNotFoundPage(Get("/admin?status=archived")));
  // An empty list is one page, which says so.
  Exec("DELETE FROM article");
  const auto empty = Get("/admin");
  EXPECT_EQ(empty.status, 200);
  EXPECT_TRUE(Contains(empty.body, "Статей пока нет")) << empty.body;
  // The empty list has page 1 only, so page 2 is not found rather than shown empty.
  EXPECT_TRUE(IsNotFoundPage(Get("/admin?page=2")));
}

TEST_F(ArticleListPages, ReadsOnlyWhatItShows) {
  InsertMany(3);
  MarkLog();
  ASSERT_EQ(Get("/admin?page=1&q=%D0%A1%D1%82%D0%B0%D1%82%D1%8C%D1%8F&status=published").status,
            200);
  // An empty search text switches the title test off, and strpos looks for the text literally, so
  // "%" and "_" have no special meaning. A state other than the three named falls to ELSE and lets
  // every row through.
  const std::string filter =
      "($1 = '' OR strpos(lower(title), lower($1)) > 0) AND CASE $2 WHEN 'published' THEN "
      "is_active AND publish_time <= now() WHEN 'scheduled' THEN is_active AND publish_time > "
      "now() WHEN 'draft' THEN NOT is_active ELSE true END";
  // The id settles the order of articles with the same publish time. Without it, such a row could
  // appear on two pages or on none.
  const std::string order = " ORDER BY publish_time DESC, id DESC LIMIT $3 OFFSET $4";
  std::vector<std::string> texts;
  for (const auto& s : Statements()) texts.push_back(s.text);
  // Exactly three statements, however many rows are shown: the total, the rows of the page, and
  // their tags in one go. The tag query repeats the filter, order and limit in a subquery, so it
  // reads the tags of just these articles.
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "SELECT count(*) FROM article WHERE " + filter,
                "SELECT id, url, publish_time, title, image, is_active, is_active AND "
                "publish_time > now() FROM article WHERE " +
                    filter + order,
                "SELECT at.article_id, t.id, t.url, t.tag FROM article_tag at, tag t "
                "WHERE t.id = at.tag_id AND at.article_id IN (SELECT id FROM article WHERE " +
                    filter + order + ") ORDER BY at.article_id, t.tag, t.id",
            }));
  const auto page = Statements();
  ASSERT_EQ(page.size(), 3u);
  // The search text, the state, then a limit of 50 and an offset of 0 for the first page.
  EXPECT_EQ(page[1].params, (std::vector<std::string>{"Статья", "published", "50", "0"}));
}

TEST_F(ArticleListPages, FiltersByStateAndByAPartOfTheTitle) {
  // One article per situation. By date, newest first, they are soon (in the future), draft (2021),
  // old (2020) and pct (2019), which is the order expected in the cases below.
  Exec(
      "INSERT INTO article (url, publish_time, title, text, is_active) VALUES "
      "('old', '2020-05-01T10:00:00Z', 'Кот учёный', '', true), "
      "('soon', now() + interval '3 days', 'Котлеты по-киевски', '', true), "
      "('draft', '2021-05-01T10:00:00Z', 'Черновик про кота', '', false), "
      "('pct', '2019-05-01T10:00:00Z', 'Скидка 100% и a_b', '', true)");
  // ListedRows gives "id title"; cutting after the first space drops the id, which is not known in
  // advance, and keeps the spaces inside the title.
  const auto titles = [&](const std::string& query) {
    std::vector<std::string> out;
    for (const auto& row : ListedRows(Get("/admin" + query).body))
      out.push_back(row.substr(row.find(' ') + 1));
    return out;
  };
  struct Case {
    std::string query;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"", {"Котлеты по-киевски", "Черновик про кота", "Кот учёный", "Скидка 100% и a_b"}},
      {"?status=all",
       {"Котлеты по-киевски", "Черновик про кота", "Кот учёный", "Скидка 100% и a_b"}},
      {"?status=published", {"Кот учёный", "Скидка 100% и a_b"}},
      {"?status=scheduled", {"Котлеты по-киевски"}},
      {"?status=draft", {"Черновик про кота"}},
      // Letter case does not count, in Cyrillic either; blanks around the text do not count.
      {"?q=%D0%9A%D0%9E%D0%A2", {"Котлеты по-киевски", "Черновик про кота", "Кот учёный"}},
      {"?q=+%D0%BA%D0%BE%D1%82+&status=published", {"Кот учёный"}},
      // The text is a part of the title, not a pattern.
      {"?q=100%25", {"Скидка 100% и a_b"}},
      {"?q=a_b", {"Скидка 100% и a_b"}},
      {"?q=%25", {"Скидка 100% и a_b"}},
      {"?q=_", {"Скидка 100% и a_b"}},
      {"?q=%D1%81%D0%BE%D0%B1%D0%B0%D0%BA%D0%B0", {}},  // собака
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(titles(c.query), c.titles);
  }
  // A search without matches has its own message, different from the one for a site without
  // articles.
  const auto none = Get("/admin?q=%D1%81%D0%BE%D0%B1%D0%B0%D0%BA%D0%B0");
  EXPECT_TRUE(Contains(none.body, "Таких статей нет")) << none.body;
  // The form shows what was asked for.
  const auto asked = Get("/admin?q=%22%3E%3Cb%3E&status=draft");
  EXPECT_EQ(InputValue(asked.body, "q"), "&#34;&gt;&lt;b&gt;");
  EXPECT_TRUE(Contains(asked.body, "<option value=\"draft\" selected=\"\">")) << asked.body;
}

TEST_F(ArticleListPages, PageLinksKeepTheFilters) {
  InsertMany(60);
  // Turns all sixty into drafts, so the state filter alone still leaves two pages to link between.
  Exec("UPDATE article SET is_active = false");
  const auto page =
      Get("/admin?status=draft&q=%D0%A1%D1%82%D0%B0%D1%82%D1%8C%D1%8F+1");  // "Статья 1"
  // "Статья 1" and "Статья 10" to "Статья 19": eleven of the sixty, one page.
  EXPECT_TRUE(Contains(page.body, "Найдено статей: 11")) << page.body;
  // Eleven matches fit on one page, so the pager follows the filtered count and not the sixty
  // articles in the table.
  EXPECT_TRUE(PagerLinks(page.body).empty());
  const auto drafts = Get("/admin?status=draft");
  // The addresses are read from the markup, hence "&amp;" between the parameters. The two equal
  // links are page 2 by number and "next".
  EXPECT_EQ(PagerLinks(drafts.body), (std::vector<std::string>{"/admin?status=draft&amp;page=2",
                                                               "/admin?status=draft&amp;page=2"}));
  // The search is in lower case and still finds all sixty titles. Page 2 then holds the last ten,
  // and both links back to page 1 keep the search and the state but carry no page parameter.
  const auto second = Get("/admin?q=%D1%81%D1%82%D0%B0%D1%82%D1%8C%D1%8F&status=draft&page=2");
  EXPECT_EQ(ListedRows(second.body).size(), 10u);
  EXPECT_EQ(
      PagerLinks(second.body),
      (std::vector<std::string>{"/admin?q=%D1%81%D1%82%D0%B0%D1%82%D1%8C%D1%8F&amp;status=draft",
                                "/admin?q=%D1%81%D1%82%D0%B0%D1%82%D1%8C%D1%8F&amp;status=draft"}));
}

TEST_F(ArticleListPages, TagsAndWhereEachArticleOpens) {
  const auto published = InsertArticle("live", "Опубликованная");
  const auto draft = InsertArticle("hidden", "Черновик", false);
  // Inserted by hand because it needs a publish time in the future, set from the database's own
  // clock. Its id is then looked up by URL.
  Exec(
      "INSERT INTO article (url, publish_time, title, text, is_active) VALUES "
      "('later', now() + interval '1 day', 'Позже', '', true)");
  const std::int64_t later = std::stoll(IdOf("later"));
  // Go is created and linked before C++, so the order by name expected below cannot come from the
  // order of creation.
  const auto go = InsertTag("go", "Go");
  const auto cpp = InsertTag("cpp", "C++ & <шаблоны>");
  Link(published, go);
  Link(published, cpp);
  Link(draft, go);
  const auto list = Get("/admin");
  ASSERT_EQ(list.status, 200);
  // Tags by name, each a link to its editor; names escaped.
  EXPECT_TRUE(Contains(list.body, "<a class=\"tag-chip\" href=\"/admin/tag/edit/" +
                                      std::to_string(cpp) +
                                      "\">C++ &amp; &lt;шаблоны&gt;</a>"
                                      "<a class=\"tag-chip\" href=\"/admin/tag/edit/" +
                                      std::to_string(go) + "\">Go</a>"))
      << list.body;
  // A published article opens its public page; a draft and a scheduled one, which readers
  // cannot see yet, open their preview.
  EXPECT_TRUE(Contains(list.body, "<a href=\"/article/live\""));
  for (const auto id : {draft, later}) {
    EXPECT_TRUE(
        Contains(list.body, "<a href=\"/admin/article/preview/" + std::to_string(id) + "\""))
        << id;
  }
  // The public address would only lead to a not-found page for these two, so it must not be
  // offered at all.
  EXPECT_FALSE(Contains(list.body, "href=\"/article/hidden\""));
  EXPECT_FALSE(Contains(list.body, "href=\"/article/later\""));
  EXPECT_TRUE(Contains(list.body, "Запланирована на ")) << list.body;
  EXPECT_EQ(Get("/admin/article/preview/" + std::to_string(draft)).status, 200);
}

}  // namespace
}  // namespace blog::tests::admin
