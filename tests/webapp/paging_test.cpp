// Pages of the main page and the tag pages with PAGE_SIZE set: which articles each page shows,
// the "pages" record the templates read, the addresses that name no page, each page's own
// cache entry, and the links in the HTML.

#include <string>
#include <vector>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

namespace json = boost::json;

// Expected canonical addresses are this origin plus a path, without a port, while the links in the
// "pages" record are compared as bare paths.
constexpr std::string_view kOrigin = "http://127.0.0.1";

// A numbered link of the "pages" record.
json::object Link(std::int64_t number, std::string url, bool current = false) {
  // "Gap" is fixed to false, so this helper can only describe lists in which each number is
  // linked, such as the two and three page lists below.
  return {{"Number", number}, {"URL", std::move(url)}, {"Current", current}, {"Gap", false}};
}

// Builds the whole expected record. An empty `prev` or `next` means there is no page on that side,
// and `total` counts articles, not pages: five articles at two a page give a count of 3 and a
// total of 5.
json::object Pages(std::int64_t current, std::int64_t count, std::int64_t total, std::string prev,
                   std::string next, json::array links) {
  return {{"Current", current}, {"Count", count}, {"Total", total},
          {"Prev", prev},       {"Next", next},   {"Links", std::move(links)}};
}

// Day `day` of December 2026 at noon.
std::string December(int day) {
  // Days below 10 get a leading zero, so 5 gives "2026-12-05 12:00:00+00". The explicit offset
  // keeps the time independent of the session's time zone.
  return "2026-12-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + " 12:00:00+00";
}

// The tests count on a site with no articles of its own: totals are compared exactly, and one test
// expects 0 without inserting anything.
class WebPaging : public ResetSiteTest<WebPaging> {
 public:
  static SiteOptions Options() {
    // With two articles a page, five articles split 2, 2 and 1, which gives a first page, a middle
    // page and a short last one.
    return {.settings = {{"PAGE_SIZE", "2"}}, .templates_dir = ProbeTemplates()};
  }

 protected:
  // Five published articles "d1".."d5" (d5 the newest) and a draft newer than all of them.
  void FiveArticles() {
    for (int day = 1; day <= 5; ++day) {
      ids_.push_back(site().InsertArticle(
          {.url = "d" + std::to_string(day), .title = "Д", .publish_time = December(day)}));
    }
    // If the draft were let through, it would head page 1 and raise the total from 5 to 6. Its id
    // is not kept in `ids_`.
    site().InsertArticle(
        {.url = "draft", .title = "Ч", .publish_time = December(20), .active = false});
  }
  // Ids in order of insertion, so `ids_[0]` is "d1", the oldest article.
  std::vector<std::int64_t> ids_;
};

TEST_F(WebPaging, MainPageSplitsTheListNewestFirst) {
  FiveArticles();
  struct Case {
    std::string target;
    std::vector<std::string> urls;
    json::object pages;
    std::string canonical, title;
  };
  // A `std::string` is needed here because the expected titles are built with `+` from a string
  // literal.
  const std::string site_title(kSiteTitle);
  // Page 1 is named "/" in links and canonical address, however it was asked for. Other query
  // parameters are dropped: "/?page=3&utm_source=x" has the canonical "/?page=3".
  const Case cases[] = {
      {"/",
       {"d5", "d4"},
       Pages(1, 3, 5, "", "/?page=2",
             {Link(1, "/", true), Link(2, "/?page=2"), Link(3, "/?page=3")}),
       "/",
       site_title},
      {"/?page=1",  // the first page under its other spelling: the same page
       {"d5", "d4"},
       Pages(1, 3, 5, "", "/?page=2",
             {Link(1, "/", true), Link(2, "/?page=2"), Link(3, "/?page=3")}),
       "/",
       site_title},
      {"/?page=2",
       {"d3", "d2"},
       Pages(2, 3, 5, "/", "/?page=3",
             {Link(1, "/"), Link(2, "/?page=2", true), Link(3, "/?page=3")}),
       "/?page=2",
       "Страница 2 — " + site_title},
      {"/?page=3&utm_source=x",
       {"d1"},
       Pages(3, 3, 5, "/?page=2", "",
             {Link(1, "/"), Link(2, "/?page=2"), Link(3, "/?page=3", true)}),
       "/?page=3",
       "Страница 3 — " + site_title},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Response r = site().Get(c.target);
    ASSERT_EQ(r.status, 200);
    json::object map = RenderMap(r);
    // The full list of keys is compared, in alphabetical order, so a value added to or taken from
    // the template's input fails here.
    EXPECT_EQ(Keys(map),
              (std::vector<std::string>{"articles", "head", "headDescription", "headKeywords",
                                        "headTitle", "pageTitle", "pages", "structuredData"}));
    EXPECT_EQ(ArticleURLs(map["articles"]), c.urls);
    EXPECT_EQ(map["pages"], json::value(c.pages));
    EXPECT_EQ(Text(map["head"].at("Canonical")), std::string(kOrigin) + c.canonical);
    EXPECT_EQ(Text(map["head"].at("Title")), c.title);
    // Only the head title carries the page number; the heading on the page is the same on each
    // page.
    EXPECT_EQ(Text(map["pageTitle"]), "Список статей");
  }
}

TEST_F(WebPaging, TagPagesSplitTheTagsOwnList) {
  const auto news = site().InsertTag("news", "Новости");
  for (int day = 1; day <= 3; ++day) {
    // This is the site's method that ties an article to a tag, not the `Link` helper above, which
    // builds JSON.
    site().Link(
        site().InsertArticle(
            {.url = "n" + std::to_string(day), .title = "Н", .publish_time = December(day)}),
        news);
  }
  site().Link(site().InsertArticle(
                  {.url = "draft", .title = "Ч", .publish_time = December(9), .active = false}),
              news);
  // The tagged draft and this untagged article are both newer than "n3", so either one would show
  // up first on page 1 and change the total of 3 if the tag's list let it in.
  site().InsertArticle({.url = "untagged", .title = "Б", .publish_time = December(8)});

  json::object first = RenderMap(site().Get("/tag/news"));
  EXPECT_EQ(ArticleURLs(first["articles"]), (std::vector<std::string>{"n3", "n2"}));
  EXPECT_EQ(first["pages"],
            json::value(Pages(1, 2, 3, "", "/tag/news?page=2",
                              {Link(1, "/tag/news", true), Link(2, "/tag/news?page=2")})));
  EXPECT_EQ(Text(first["head"].at("Canonical")), std::string(kOrigin) + "/tag/news");

  const Response second = site().Get("/tag/news?page=2");
  ASSERT_EQ(second.status, 200);
  json::object map = RenderMap(second);
  EXPECT_EQ(ArticleURLs(map["articles"]), (std::vector<std::string>{"n1"}));
  EXPECT_EQ(map["pages"],
            json::value(Pages(2, 2, 3, "/tag/news", "",
                              {Link(1, "/tag/news"), Link(2, "/tag/news?page=2", true)})));
  EXPECT_EQ(Text(map["head"].at("Canonical")), std::string(kOrigin) + "/tag/news?page=2");
  // A tag page puts the number after the tag's name, unlike the main page, where the number comes
  // first.
  EXPECT_EQ(Text(map["head"].at("Title")), "Новости, страница 2 — " + std::string(kSiteTitle));
  EXPECT_EQ(Text(map["pageTitle"]), "Тег<br>Новости");
}

// A page past the last one and every malformed number name no page: the 404 page, and
// nothing is cached for them.
TEST_F(WebPaging, AddressesThatNameNoPageAreNotFound) {
  FiveArticles();
  // One tagged article gives the tag a single page, so its page 2 is the first past the end, as
  // page 4 is for the five articles of the main page.
  site().Link(ids_[0], site().InsertTag("news", "Новости"));
  // "%2B2" decodes to "+2", and the run of nines does not fit in 64 bits. "01", "2.0" and "1e2"
  // have a numeric value but are still refused, so each page keeps one spelling.
  const std::string targets[] = {
      "/?page=4",         "/?page=0",
      "/?page=01",        "/?page=-1",
      "/?page=%2B2",      "/?page=x",
      "/?page=",          "/?page=2.0",
      "/?page=1e2",       "/?page=99999999999999999999",
      "/tag/news?page=2", "/tag/news?page=abc",
      "/tag/nope?page=2",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    // The second round shows that the 404 was not stored: a well-formed address must run
    // statements again.
    for (int round = 0; round < 2; ++round) {
      const std::size_t before = site().StatementCount();
      const Response r = site().Get(target);
      EXPECT_EQ(r.status, 404);
      EXPECT_EQ(Text(RenderMap(r)["pageTitle"]), "Страница не найдена");
      // A well-formed number past the end is looked up each time; a malformed one never.
      const bool well_formed = target.find("page=4") != std::string::npos ||
                               target.find("news?page=2") != std::string::npos ||
                               target.find("nope") != std::string::npos;
      // A new well-formed target must also match one of the substrings above, or this check
      // expects it to run no statement.
      EXPECT_EQ(site().StatementCount() > before, well_formed);
    }
  }
}

TEST_F(WebPaging, AnEmptyListHasOnePage) {
  const Response r = site().Get("/");
  ASSERT_EQ(r.status, 200);
  json::object map = RenderMap(r);
  EXPECT_EQ(map["articles"], json::value(json::array{}));
  // With no articles there is still page 1 of 1, but its list of links is empty, without even a
  // link to itself.
  EXPECT_EQ(map["pages"], json::value(Pages(1, 1, 0, "", "", {})));
  EXPECT_EQ(site().Get("/?page=2").status, 404);
}

TEST_F(WebPaging, EachPageIsCachedUnderItsOwnKey) {
  FiveArticles();
  std::size_t mark = site().StatementCount();
  const Response first = site().Get("/");
  const Response second = site().Get("/?page=2");
  const auto statements = site().Statements();
  // Exactly one statement per request. The check has to stop the test, since the lines below index
  // `mark` and `mark + 1`.
  ASSERT_EQ(statements.size(), mark + 2);
  // One statement per page, bound to the page's place.
  const std::string page_read =
      "SELECT id, url, publish_time, title, preview_text, image, count(*) OVER () FROM article "
      "WHERE is_active = true AND publish_time <= now() ORDER BY publish_time DESC, id DESC LIMIT "
      "$1 OFFSET $2";
  // `count(*) OVER ()` is computed before LIMIT applies, so each row carries the full total and no
  // second query is needed for it.
  EXPECT_EQ(statements[mark].text, page_read);
  EXPECT_EQ(statements[mark].params, (std::vector<std::optional<std::string>>{"2", "0"}));
  // The offset is (page - 1) * 2: 0 for page 1 and 2 for page 2.
  EXPECT_EQ(statements[mark + 1].params, (std::vector<std::optional<std::string>>{"2", "2"}));

  mark = site().StatementCount();
  EXPECT_EQ(site().Get("/").body, first.body);
  EXPECT_EQ(site().Get("/?page=2").body, second.body);
  EXPECT_EQ(site().StatementCount(), mark) << "both pages come from the cache";

  // Inserting a row this way leaves the cache alone. A fresh page 2 would now start with "d4".
  site().InsertArticle({.url = "d6", .title = "Д", .publish_time = December(6)});
  EXPECT_EQ(ArticleURLs(RenderMap(site().Get("/?page=2"))["articles"]),
            (std::vector<std::string>{"d3", "d2"}))
      << "still cached";
  // After the flush both pages are read anew, and six articles split as d6 d5, d4 d3, d2 d1.
  site().Flush();
  EXPECT_EQ(ArticleURLs(RenderMap(site().Get("/"))["articles"]),
            (std::vector<std::string>{"d6", "d5"}));
  EXPECT_EQ(ArticleURLs(RenderMap(site().Get("/?page=2"))["articles"]),
            (std::vector<std::string>{"d4", "d3"}));
}

// The real templates: the pages before and after in the head, the numbered links at the foot.
class WebPagingHTML : public SharedSiteTest<WebPagingHTML> {
 public:
  // One article a page turns twelve articles into twelve pages, enough for the list of links to be
  // shortened.
  static SiteOptions Options() { return {.settings = {{"PAGE_SIZE", "1"}}}; }
};

TEST_F(WebPagingHTML, LinksToTheOtherPages) {
  // The page numbers below hold only with exactly twelve articles, so the site is emptied first.
  site().Reset();
  for (int day = 1; day <= 12; ++day) {
    site().InsertArticle({.url = "d" + std::to_string(day),
                          .title = "День " + std::to_string(day),
                          .publish_time = December(day)});
  }
  // The newest first: page 6 shows day 7.
  const Response r = site().Get("/?page=6");
  ASSERT_EQ(r.status, 200);
  // These are matched as exact text, so attribute order and spacing in the templates count. Page n
  // shows day 13 - n.
  for (const std::string_view expected : {
           std::string_view("<link rel=\"canonical\" href=\"http://127.0.0.1/?page=6\">"),
           std::string_view("<link rel=\"prev\" href=\"/?page=5\">"),
           std::string_view("<link rel=\"next\" href=\"/?page=7\">"),
           std::string_view("<a class=\"pager-step\" href=\"/?page=5\" rel=\"prev\">"),
           std::string_view("<a class=\"pager-step\" href=\"/?page=7\" rel=\"next\">"),
           std::string_view("<a class=\"pager-page\" href=\"/\" aria-label=\"Страница 1\">1</a>"),
           std::string_view("<span class=\"pager-page is-current\" aria-current=\"page\">6</span>"),
           std::string_view(
               "<a class=\"pager-page\" href=\"/?page=12\" aria-label=\"Страница 12\">12</a>"),
           std::string_view("Страница 6 из 12."),
           std::string_view("День 7"),
       }) {
    EXPECT_TRUE(Contains(r.body, expected)) << expected;
  }
  // Day 6 belongs to page 7.
  EXPECT_FALSE(Contains(r.body, "День 6"));
  // Pages 2, 3 and 9 to 11 are left out: a gap stands for each run.
  for (const std::string_view missing : {"href=\"/?page=3\"", "href=\"/?page=9\""}) {
    EXPECT_FALSE(Contains(r.body, missing)) << missing;
  }
  EXPECT_TRUE(Contains(r.body, "<li class=\"pager-gap\" aria-hidden=\"true\">…</li>"));
  const Response first = site().Get("/");
  // This pattern covers both the link in the head and the step link at the foot.
  EXPECT_FALSE(Contains(first.body, "rel=\"prev\""));
  EXPECT_TRUE(Contains(first.body, "<link rel=\"next\" href=\"/?page=2\">"));
}

}  // namespace
}  // namespace blog::tests::webapp
