// The three public pages and the error page, key for key: every page is rendered by the
// probe templates, which print the whole render map, so a missing, extra or wrong key shows.

#include <algorithm>
#include <map>
#include <string>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

namespace json = boost::json;

const std::vector<std::string> kArticlePageKeys = {
    "article",         "articleTags",     "head",        "headDescription", "headKeywords",
    "headTitle",       "nextArticle",     "pageTitle",   "prevArticle",     "readingTime",
    "relatedArticles", "sidebarArticles", "sidebarTags", "structuredData",  "updated"};
const std::vector<std::string> kListPageKeys = {"articles",      "head",      "headDescription",
                                                "headKeywords",  "headTitle", "pageTitle",
                                                "structuredData"};
// A tag page's: the list page's and its own feed.
const std::vector<std::string> kTagPageKeys = {
    "articles", "head", "headDescription", "headKeywords", "headTitle", "pageTitle", "tagFeed"};

// The "head" record of a page (its document title, canonical address and share preview).
json::object Head(std::string title, std::string name, std::string canonical = "",
                  std::string description = "", std::string type = "", std::string image = "",
                  std::string published = "", std::string modified = "") {
  return {
      {"Title", title}, {"Name", name},   {"Canonical", canonical}, {"Description", description},
      {"Type", type},   {"Image", image}, {"Published", published}, {"Modified", modified},
      {"Robots", ""}};
}

// The origin the test client's requests name (PUBLIC_URL is empty in these sites).
constexpr std::string_view kOrigin = "http://127.0.0.1";
// The site's share picture (SITE_IMAGE's default), for pages without a picture of their own.
const std::string kSiteImage = std::string(kOrigin) + "/img/share.jpg";

// A preview record: `date` is the Russian date the page shows; the RFC 3339 text of
// <time datetime> is the row's time at the database's offset (Europe/Moscow in scripts/test,
// three hours ahead of UTC all year): "2026-12-01 12:00:00+00" is "2026-12-01T15:00:00+03:00".
json::object Preview(std::int64_t id, const ArticleRow& row, const std::string& date) {
  std::string datetime = row.publish_time;
  const int hour = std::stoi(datetime.substr(11, 2)) + 3;
  EXPECT_LT(hour, 24) << "a time that the helper would have to move to the next day";
  datetime[10] = 'T';
  datetime.replace(11, 2, (hour < 10 ? "0" : "") + std::to_string(hour));
  datetime.replace(datetime.size() - 3, 3, "+03:00");
  return {{"ID", id},
          {"URL", row.url},
          {"Title", row.title},
          {"PublishTime", date},
          {"PreviewText", row.preview_text.value_or("")},
          {"Image", row.image.value_or("")},
          {"PublishDatetime", datetime}};
}

// The complete map of a 404 page. Tests compare it as a whole, so a key too many on the page fails
// just as a missing one does.
json::object NotFoundMap() {
  return {{"code", 404},
          {"head", Head("Страница не найдена — " + std::string(kSiteTitle), "Страница не найдена")},
          {"headTitle", kSiteTitle},
          {"pageTitle", "Страница не найдена"},
          {"text", "Запрашиваемая вами страница не найдена"}};
}

// Also the expected map for 403 and 405 answers: "code" stays 500 there, and only the HTTP status
// tells them apart.
json::object InternalErrorMap() {
  return {{"code", 500},
          {"head", Head("Внутренняя ошибка — " + std::string(kSiteTitle), "Внутренняя ошибка")},
          {"headTitle", kSiteTitle},
          {"pageTitle", "Внутренняя ошибка"},
          {"text", "Внутренняя ошибка сервера, идем исправлять..."}};
}

// A list of tags, ordered by ID, since the tags in use come in no particular order.
json::array SortedByID(json::array tags) {
  // Both accessors throw if an entry has no "ID" or the ID is not a signed integer, so a malformed
  // tag fails the test instead of being sorted somewhere.
  std::sort(tags.begin(), tags.end(), [](const json::value& a, const json::value& b) {
    return a.at("ID").as_int64() < b.at("ID").as_int64();
  });
  // The array was taken by value, so the caller's render map keeps the order the page gave.
  return tags;
}

class WebPublicPages : public ResetSiteTest<WebPublicPages> {
 public:
  static SiteOptions Options() { return {.templates_dir = ProbeTemplates()}; }
};

TEST_F(WebPublicPages, MainPageListsPublishedArticlesNewestFirst) {
  const ArticleRow first{.url = "first",
                         .title = "Первая",
                         .publish_time = "2026-12-01 12:00:00+00",
                         .preview_text = "Анонс <b>первой</b>",
                         .image = "/img/first.png"};
  const ArticleRow second{
      .url = "second", .title = "Вторая", .publish_time = "2026-12-03 12:00:00+00"};
  const ArticleRow draft{.url = "draft",
                         .title = "Черновик",
                         .publish_time = "2026-12-09 12:00:00+00",
                         .active = false};
  const ArticleRow old{.url = "old", .title = "Старая", .publish_time = "2025-03-08 12:00:00+00"};
  const auto id1 = site().InsertArticle(first);
  const auto id2 = site().InsertArticle(second);
  site().InsertArticle(draft);
  const auto id3 = site().InsertArticle(old);
  site().Schedule(site().InsertArticle({.url = "coming", .title = "Скоро"}));

  const Response r = site().Get("/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
  json::object map = RenderMap(r);
  EXPECT_EQ(Keys(map), kListPageKeys);
  EXPECT_EQ(Text(map["headTitle"]), kSiteTitle);
  // The site's description (SITE_DESCRIPTION, here its default), not the bare "список статей".
  EXPECT_EQ(Text(map["headDescription"]), "Личный блог о программировании: C++, PostgreSQL, Linux");
  EXPECT_EQ(Text(map["pageTitle"]), "Список статей");
  const std::string keywords = Text(map["headKeywords"]);
  EXPECT_TRUE(Contains(keywords, ", ")) << "a comma-separated keyword list: " << keywords;
  const json::array expected = {Preview(id2, second, "3 декабря 2026"),
                                Preview(id1, first, "1 декабря 2026"),
                                Preview(id3, old, "8 марта 2025")};
  EXPECT_EQ(map["articles"], json::value(expected));
  EXPECT_EQ(map["head"],
            json::value(Head(
                std::string(kSiteTitle), std::string(kSiteTitle), std::string(kOrigin) + "/",
                "Личный блог о программировании: C++, PostgreSQL, Linux", "website", kSiteImage)));
}

// The draft keeps the table from being empty: the list is empty because of the filter. The page
// must still carry "articles" as an empty array, since a null or a missing key would not compare
// equal.
TEST_F(WebPublicPages, MainPageWithoutPublishedArticlesHasAnEmptyList) {
  site().InsertArticle({.url = "draft", .title = "Черновик", .active = false});
  const Response r = site().Get("/");
  EXPECT_EQ(r.status, 200);
  json::object map = RenderMap(r);
  EXPECT_EQ(Keys(map), kListPageKeys);
  EXPECT_EQ(map["articles"], json::value(json::array{}));
}

TEST_F(WebPublicPages, ArticlePageWithSidebarOfThreeNewestAndTagsInUse) {
  const ArticleRow shown{.url = "privet",
                         .title = "Привет",
                         .publish_time = "2026-12-01 12:00:00+00",
                         .text = "<p>Тело <i>статьи</i></p>",
                         .preview_text = "Анонс",
                         .image = "/img/privet.png",
                         .meta_keywords = "привет, мир",
                         .meta_desc = "Первая статья"};
  const auto shown_id = site().InsertArticle(shown);
  std::vector<std::pair<std::int64_t, ArticleRow>> newer;
  for (int day = 2; day <= 5; ++day) {
    ArticleRow row{.url = "day-" + std::to_string(day),
                   .title = "День " + std::to_string(day),
                   .publish_time = "2026-12-0" + std::to_string(day) + " 12:00:00+00"};
    newer.emplace_back(site().InsertArticle(row), row);
  }
  const auto draft = site().InsertArticle({.url = "draft",
                                           .title = "Черновик",
                                           .publish_time = "2026-12-20 12:00:00+00",
                                           .active = false});
  // Published, but for a time still to come: as absent from the page as the draft.
  const auto coming = site().InsertArticle({.url = "coming", .title = "Скоро"});
  site().Schedule(coming);

  const auto news = site().InsertTag("news", "Новости");
  const auto cpp = site().InsertTag("cpp", "C++");
  const auto drafts_only = site().InsertTag("drafts-only", "Только черновики");
  const auto coming_only = site().InsertTag("coming-only", "Только будущие");
  site().InsertTag("unused", "Без статей");
  site().Link(shown_id, news);
  site().Link(newer[0].first, news);
  site().Link(newer[2].first, cpp);
  site().Link(draft, drafts_only);
  site().Link(coming, coming_only);

  const Response r = site().Get("/article/privet");
  EXPECT_EQ(r.status, 200);
  json::object map = RenderMap(r);
  EXPECT_EQ(Keys(map), kArticlePageKeys);
  EXPECT_EQ(Text(map["readingTime"]), "1 мин чтения");  // two words
  // Never changed since it was written: changed as it came out, and no date of a change shown.
  EXPECT_EQ(map["head"],
            json::value(Head("Привет — " + std::string(kSiteTitle), "Привет",
                             std::string(kOrigin) + "/article/privet", "Первая статья", "article",
                             std::string(kOrigin) + "/img/privet.png", "2026-12-01T15:00:00+03:00",
                             "2026-12-01T15:00:00+03:00")));
  EXPECT_EQ(Text(map["updated"]), "");
  EXPECT_EQ(Text(map["headTitle"]), kSiteTitle);
  EXPECT_EQ(Text(map["headDescription"]), "Первая статья");
  EXPECT_EQ(Text(map["headKeywords"]), "привет, мир");
  EXPECT_EQ(Text(map["pageTitle"]), "Статья<br>Привет");
  const json::object article = {{"ID", shown_id},
                                {"URL", "privet"},
                                {"Title", "Привет"},
                                {"PublishTime", "1 декабря 2026"},
                                {"Text", "<p>Тело <i>статьи</i></p>"},
                                {"Image", "/img/privet.png"},
                                {"MetaKeywords", "привет, мир"},
                                {"MetaDescription", "Первая статья"}};
  EXPECT_EQ(map["article"], json::value(article));
  const json::array sidebar = {Preview(newer[3].first, newer[3].second, "5 декабря 2026"),
                               Preview(newer[2].first, newer[2].second, "4 декабря 2026"),
                               Preview(newer[1].first, newer[1].second, "3 декабря 2026")};
  EXPECT_EQ(map["sidebarArticles"], json::value(sidebar));
  // Every tag in use by a public article, each once: not only the shown article's tags, and
  // neither the tag of the draft, nor that of the article still to come, nor the unused one.
  const json::array tags = {json::object{{"ID", news}, {"URL", "news"}, {"Tag", "Новости"}},
                            json::object{{"ID", cpp}, {"URL", "cpp"}, {"Tag", "C++"}}};
  ASSERT_TRUE(map["sidebarTags"].is_array());
  EXPECT_EQ(json::value(SortedByID(map["sidebarTags"].as_array())), json::value(tags));
  // What leads on from it: its own tag, no older article, the next one, and the one other
  // published article that shares its tag.
  EXPECT_EQ(map["articleTags"], json::value(json::array{tags[0]}));
  EXPECT_TRUE(map["prevArticle"].is_null());
  EXPECT_EQ(map["nextArticle"],
            json::value(Preview(newer[0].first, newer[0].second, "2 декабря 2026")));
  EXPECT_EQ(map["relatedArticles"],
            json::value(json::array{Preview(newer[0].first, newer[0].second, "2 декабря 2026")}));
}

// An article page leads on: its tags, the articles published just before and after it (drafts
// skipped), up to three related ones (most shared tags, then newest), and the newest articles
// of the sidebar without the article itself.
TEST_F(WebPublicPages, ArticlePageLeadsOn) {
  std::map<std::string, std::int64_t> id;
  std::map<std::string, ArticleRow> row;
  const std::pair<const char*, int> days[] = {{"a", 1}, {"b", 2}, {"c", 3}, {"draft", 4},
                                              {"d", 5}, {"e", 6}, {"f", 7}};
  for (const auto& [url, day] : days) {
    row[url] = {.url = url,
                .title = std::string("Статья ") + url,
                .publish_time = "2026-12-0" + std::to_string(day) + " 12:00:00+00",
                .active = std::string(url) != "draft"};
    id[url] = site().InsertArticle(row[url]);
  }
  auto preview = [&](const std::string& url) {
    return json::value(
        Preview(id[url], row[url],
                std::to_string(std::stoi(row[url].publish_time.substr(8, 2))) + " декабря 2026"));
  };
  const auto cpp = site().InsertTag("cpp", "C++");
  const auto pg = site().InsertTag("pg", "PostgreSQL");
  const auto linux_tag = site().InsertTag("linux", "Linux");
  for (const char* url : {"c", "a", "b", "d", "e", "f", "draft"}) site().Link(id[url], cpp);
  for (const char* url : {"c", "a", "draft"}) site().Link(id[url], pg);
  site().Link(id["c"], linux_tag);
  site().Link(id["e"], linux_tag);

  json::object map = RenderMap(site().Get("/article/c"));
  EXPECT_EQ(Keys(map), kArticlePageKeys);
  // By name: "C++", "Linux", "PostgreSQL".
  EXPECT_EQ(
      map["articleTags"],
      json::value(json::array{json::object{{"ID", cpp}, {"URL", "cpp"}, {"Tag", "C++"}},
                              json::object{{"ID", linux_tag}, {"URL", "linux"}, {"Tag", "Linux"}},
                              json::object{{"ID", pg}, {"URL", "pg"}, {"Tag", "PostgreSQL"}}}));
  EXPECT_EQ(map["prevArticle"], preview("b"));
  EXPECT_EQ(map["nextArticle"], preview("d")) << "the draft between them is skipped";
  // a and e share two tags each (e the newer), then the newest that share one.
  EXPECT_EQ(map["relatedArticles"],
            json::value(json::array{preview("e"), preview("a"), preview("f")}));
  EXPECT_EQ(map["sidebarArticles"],
            json::value(json::array{preview("f"), preview("e"), preview("d")}));

  // The newest article: no next one, and the sidebar goes on below it.
  json::object newest = RenderMap(site().Get("/article/f"));
  EXPECT_EQ(newest["prevArticle"], preview("e"));
  EXPECT_TRUE(newest["nextArticle"].is_null());
  EXPECT_EQ(newest["sidebarArticles"],
            json::value(json::array{preview("e"), preview("d"), preview("c")}));
  json::object oldest = RenderMap(site().Get("/article/a"));
  EXPECT_TRUE(oldest["prevArticle"].is_null());
  EXPECT_EQ(oldest["nextArticle"], preview("b"));
}

TEST_F(WebPublicPages, ArticleWithoutMetaTextsAndAShortSidebar) {
  const ArticleRow bare{.url = "bare", .title = "Голая", .publish_time = "2026-12-02 12:00:00+00"};
  const ArticleRow other{
      .url = "other", .title = "Другая", .publish_time = "2026-12-01 12:00:00+00"};
  site().InsertArticle(bare);
  const auto other_id = site().InsertArticle(other);
  site().InsertArticle({.url = "draft",
                        .title = "Черновик",
                        .publish_time = "2026-12-20 12:00:00+00",
                        .active = false});

  json::object map = RenderMap(site().Get("/article/bare"));
  EXPECT_EQ(Text(map["headDescription"]), "");
  EXPECT_EQ(Text(map["headKeywords"]), "");
  ASSERT_TRUE(map["article"].is_object());
  EXPECT_EQ(Text(map["article"].at("Image")), "");
  EXPECT_EQ(Text(map["article"].at("MetaKeywords")), "");
  EXPECT_EQ(Text(map["article"].at("MetaDescription")), "");
  // The other published article; the page's own is left out of its sidebar.
  EXPECT_EQ(map["sidebarArticles"],
            json::value(json::array{Preview(other_id, other, "1 декабря 2026")}));
  EXPECT_EQ(map["sidebarTags"], json::value(json::array{}));
  EXPECT_EQ(map["articleTags"], json::value(json::array{}));
  EXPECT_EQ(map["relatedArticles"], json::value(json::array{}));
  EXPECT_EQ(map["prevArticle"], json::value(Preview(other_id, other, "1 декабря 2026")));
  EXPECT_TRUE(map["nextArticle"].is_null());
}

// An article shows when it last changed once that is more than a day after its publication;
// its head says it as it is (never before the publication).
TEST_F(WebPublicPages, ArticlePageTellsALaterChange) {
  struct Case {
    const char* name;
    const char* updated_at;  // SQL; NULL: not changed since it was added
    const char* updated;
    const char* modified;
  };
  const Case cases[] = {
      // The instants at the database's offset (Europe/Moscow in scripts/test).
      {"never changed", "NULL", "", "2026-12-01T15:00:00+03:00"},
      {"changed within the day", "'2026-12-02 11:59:00+00'", "", "2026-12-02T14:59:00+03:00"},
      {"changed a day later", "'2026-12-02 12:01:00+00'", "2 декабря 2026",
       "2026-12-02T15:01:00+03:00"},
      {"changed weeks later", "'2027-01-02 09:00:00+03'", "2 января 2027",
       "2027-01-02T09:00:00+03:00"},
      {"changed before it came out", "'2026-11-20 12:00:00+00'", "", "2026-12-01T15:00:00+03:00"},
  };
  const auto id = site().InsertArticle({.url = "dated", .title = "Датированная"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site().Exec("UPDATE article SET updated_at = " + std::string(c.updated_at) +
                " WHERE id = " + std::to_string(id));
    site().Flush();
    json::object map = RenderMap(site().Get("/article/dated"));
    EXPECT_EQ(Text(map["updated"]), c.updated);
    ASSERT_TRUE(map["head"].is_object());
    EXPECT_EQ(Text(map["head"].at("Published")), "2026-12-01T15:00:00+03:00");
    EXPECT_EQ(Text(map["head"].at("Modified")), c.modified);
  }
}

TEST_F(WebPublicPages, MissingUnpublishedAndScheduledArticlesAreNotFound) {
  site().InsertArticle({.url = "draft", .title = "Черновик", .active = false});
  site().Schedule(site().InsertArticle({.url = "coming", .title = "Скоро"}));
  for (const std::string target : {"/article/nope", "/article/draft", "/article/coming"}) {
    SCOPED_TRACE(target);
    const Response r = site().Get(target);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(json::value(RenderMap(r)), json::value(NotFoundMap()));
  }
}

// The texts of the statements the server sent for this database from the `from`th on, in order.
std::vector<std::string> ExecutedSince(const Site& site, std::size_t from) {
  // Statements() is read once, so the loop works on one fixed list. If nothing ran since the mark,
  // `from` equals its size and the result is empty.
  std::vector<std::string> out;
  const auto statements = site.Statements();
  for (std::size_t i = from; i < statements.size(); ++i) out.push_back(statements[i].text);
  return out;
}

// The article page's reads go to the database together; the server still runs them in the
// page's order, each bounded by what the page shows, and a missing article is the same 404
// whatever came with its read.
TEST_F(WebPublicPages, ArticlePageReadsRunInThePagesOrder) {
  site().InsertArticle({.url = "shown", .title = "Показана"});
  const std::vector<std::string> reads = {
      "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, "
      "meta_desc, is_active, greatest(publish_time, updated_at) FROM article WHERE url = $1 AND "
      "is_active = true AND publish_time <= now() LIMIT 1",
      "SELECT t.id, t.url, t.tag FROM tag t WHERE EXISTS (SELECT 1 FROM article_tag at, "
      "article a WHERE at.tag_id = t.id AND a.id = at.article_id AND a.is_active = true AND "
      "a.publish_time <= now()) ORDER BY t.id",
      "SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = "
      "true AND publish_time <= now() AND url <> $1 ORDER BY publish_time DESC, id DESC LIMIT 3",
      "SELECT t.id, t.url, t.tag FROM article a, article_tag at, tag t WHERE a.url = $1 AND "
      "at.article_id = a.id AND t.id = at.tag_id ORDER BY t.tag, t.id",
      "SELECT n.newer, n.id, n.url, n.publish_time, n.title, n.preview_text, n.image FROM "
      "article c, LATERAL ((SELECT false AS newer, p.id, p.url, p.publish_time, p.title, "
      "p.preview_text, p.image FROM article p WHERE p.is_active = true AND p.publish_time <= "
      "now() AND (p.publish_time, p.id) < (c.publish_time, c.id) ORDER BY p.publish_time DESC, "
      "p.id DESC LIMIT 1) UNION ALL (SELECT true, p.id, p.url, p.publish_time, p.title, "
      "p.preview_text, p.image FROM article p WHERE p.is_active = true AND p.publish_time <= "
      "now() AND (p.publish_time, p.id) > (c.publish_time, c.id) ORDER BY p.publish_time, p.id "
      "LIMIT 1)) n WHERE c.url = $1",
      "SELECT a.id, a.url, a.publish_time, a.title, a.preview_text, a.image FROM article c JOIN "
      "article_tag ct ON ct.article_id = c.id CROSS JOIN LATERAL (SELECT at.article_id FROM "
      "article_tag at WHERE at.tag_id = ct.tag_id AND at.article_id <> c.id ORDER BY "
      "at.article_id DESC LIMIT 20) s JOIN article a ON a.id = s.article_id WHERE c.url = $1 "
      "AND a.is_active = true AND a.publish_time <= now() GROUP BY a.id ORDER BY count(*) DESC, "
      "a.publish_time DESC, a.id DESC LIMIT 3"};
  std::size_t mark = site().StatementCount();
  EXPECT_EQ(site().Get("/article/shown").status, 200);
  EXPECT_EQ(ExecutedSince(site(), mark), reads);
  for (int round = 0; round < 2; ++round) {
    mark = site().StatementCount();
    const Response missing = site().Get("/article/missing");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(json::value(RenderMap(missing)), json::value(NotFoundMap()));
    const auto executed = ExecutedSince(site(), mark);
    ASSERT_FALSE(executed.empty()) << "a missing article is looked up every time";
    EXPECT_EQ(executed.front(), reads.front());
  }
}

TEST_F(WebPublicPages, TagPageListsItsPublishedArticlesNewestFirst) {
  const ArticleRow older{.url = "older",
                         .title = "Раньше",
                         .publish_time = "2026-12-02 12:00:00+00",
                         .preview_text = "Анонс",
                         .image = "/img/o.png"};
  const ArticleRow newer{
      .url = "newer", .title = "Позже", .publish_time = "2026-12-04 12:00:00+00"};
  const auto older_id = site().InsertArticle(older);
  const auto newer_id = site().InsertArticle(newer);
  const auto draft = site().InsertArticle({.url = "draft",
                                           .title = "Черновик",
                                           .publish_time = "2026-12-10 12:00:00+00",
                                           .active = false});
  site().InsertArticle({.url = "untagged", .title = "Без тега"});
  const auto coming = site().InsertArticle({.url = "coming", .title = "Скоро"});
  site().Schedule(coming);
  const auto news = site().InsertTag("news", "Новости");
  for (auto id : {older_id, newer_id, draft, coming}) site().Link(id, news);

  const Response r = site().Get("/tag/news");
  EXPECT_EQ(r.status, 200);
  json::object map = RenderMap(r);
  EXPECT_EQ(Keys(map), kTagPageKeys);
  EXPECT_EQ(Text(map["headTitle"]), kSiteTitle);
  EXPECT_EQ(Text(map["headDescription"]), "статьи с тегом Новости");
  EXPECT_EQ(Text(map["headKeywords"]), "программирование, статьи, блог, Новости");
  EXPECT_EQ(Text(map["pageTitle"]), "Тег<br>Новости");
  const json::array expected = {Preview(newer_id, newer, "4 декабря 2026"),
                                Preview(older_id, older, "2 декабря 2026")};
  EXPECT_EQ(map["articles"], json::value(expected));
  EXPECT_EQ(map["tagFeed"],
            json::value(json::object{{"URL", "/tag/news/rss.xml"},
                                     {"Title", "Новости — " + std::string(kSiteTitle)}}));
  EXPECT_EQ(map["head"], json::value(Head("Новости — " + std::string(kSiteTitle), "Новости",
                                          std::string(kOrigin) + "/tag/news",
                                          "Статьи с тегом «Новости»", "website", kSiteImage)));
}

TEST_F(WebPublicPages, TagOfUnpublishedArticlesOnlyHasAnEmptyList) {
  const auto draft = site().InsertArticle({.url = "draft", .title = "Черновик", .active = false});
  site().Link(draft, site().InsertTag("quiet", "Тихий"));
  site().InsertTag("lonely", "Одинокий");
  for (const std::string target : {"/tag/quiet", "/tag/lonely"}) {
    SCOPED_TRACE(target);
    const Response r = site().Get(target);
    EXPECT_EQ(r.status, 200);
    json::object map = RenderMap(r);
    EXPECT_EQ(Keys(map), kTagPageKeys);
    EXPECT_EQ(map["articles"], json::value(json::array{}));
  }
}

TEST_F(WebPublicPages, MissingTagIsNotFound) {
  // With another tag stored, the 404 comes from the address not matching and not from an empty
  // table.
  site().InsertTag("news", "Новости");
  const Response r = site().Get("/tag/nope");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(json::value(RenderMap(r)), json::value(NotFoundMap()));
}

// The address segment is looked up as stored; routing alone ignores letter case.
TEST_F(WebPublicPages, AddressSegmentsKeepTheirLetterCase) {
  site().InsertArticle({.url = "MiXed", .title = "Смешанная"});
  site().InsertTag("TagCase", "Регистр");
  struct Case {
    std::string target;
    int status;
  };
  // The first segment matches in any case, so "/ARTICLE/MiXed" is found, while "/article/mixed" is
  // routed just as well but finds no row. The last entry shows that a trailing slash is not taken
  // as part of the address.
  const Case cases[] = {
      {"/article/MiXed", 200},  {"/ARTICLE/MiXed", 200}, {"/article/mixed", 404},
      {"/article/MIXED", 404},  {"/Tag/TagCase", 200},   {"/tag/tagcase", 404},
      {"/article/MiXed/", 200},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(site().Get(c.target).status, c.status) << c.target;
  }
}

// The path parameter is the segment as sent, not percent-decoded: it finds the article
// whose stored address is that very text.
TEST_F(WebPublicPages, ParametersArriveAsSent) {
  // Decoding the segment would look for "a b", which is not stored, and the request below would
  // end in 404.
  site().InsertArticle({.url = "a%20b", .title = "Пробел"});
  // The unescaped counterpart: Cyrillic letters written directly in the target match the same text
  // in the database.
  site().InsertArticle({.url = "привет", .title = "Привет"});
  const Response escaped = site().Get("/article/a%20b");
  EXPECT_EQ(escaped.status, 200);
  json::object map = RenderMap(escaped);
  ASSERT_TRUE(map["article"].is_object());
  EXPECT_EQ(Text(map["article"].at("URL")), "a%20b");
  EXPECT_EQ(site().Get("/article/привет").status, 200);
}

// The error page's map has the 404 column for code 404 and the other column, with code 500,
// for every other code; the response status is the error's own.
TEST_F(WebPublicPages, ErrorPageRenderMaps) {
  struct Case {
    std::string method, target;
    int status;
    json::object map;
  };
  // No article "x" is stored, yet PUT gets 405 and not 404: the method is refused whether or not
  // the address exists. The 403 and 405 rows all expect the map with code 500.
  const Case cases[] = {
      {"GET", "/no/such/page", 404, NotFoundMap()},
      {"GET", "/api/anything", 403, InternalErrorMap()},
      {"POST", "/", 405, InternalErrorMap()},
      {"PUT", "/article/x", 405, InternalErrorMap()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const Response r = site().Send(c.method, c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(json::value(RenderMap(r)), json::value(c.map));
  }
}

}  // namespace
}  // namespace blog::tests::webapp
