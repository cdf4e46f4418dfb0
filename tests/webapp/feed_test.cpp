// /rss.xml and /sitemap.xml through the real server, read back by real parsers (Python's
// strict XML parsers and Debian's feedparser): valid for any text an owner can type, cached
// like the pages and emptied by the same flush.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

namespace json = boost::json;
// Given to the server as PUBLIC_URL and put in front of the addresses the tests expect. It has no
// trailing slash, so each expectation adds its own path, such as "/" for the main page.
constexpr std::string_view kPublic = "https://blog.example";

// What tests/webapp/feed_check.py reports for `document`.
json::object Check(const std::string& kind, const std::string& document) {
  // The process id keeps test processes that run at the same time from overwriting each other's
  // files. Inside one process a second check of the same kind reuses the name, which works because
  // the file is removed before this function returns.
  const std::string path =
      ::testing::TempDir() + "feed-" + kind + "-" + std::to_string(::getpid()) + ".xml";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // Python opens the file. Binary mode leaves the document's bytes as the server sent them.
  std::ofstream(path, std::ios::binary) << document;
  const std::string command = "/usr/bin/python3 " + std::string(BLOG_SOURCE_DIR) +
                              "/tests/webapp/feed_check.py " + kind + " " + path;
  std::string out;
  // The pipe carries the script's standard output and nothing from its standard error. If it
  // cannot be opened, `out` stays empty, the parse below fails, and the test reports it there.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    // Appends by the count fread returns, so a zero byte in the output would not cut it short. A
    // count of 0 means the end of the output or a read error.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    ::pclose(pipe);
  }
  std::remove(path.c_str());
  boost::system::error_code ec;
  json::value value = json::parse(out, ec);
  // ASSERT macros need a void function, so the failure is recorded with ADD_FAILURE and the caller
  // gets an empty object. Callers that look for "error" will not find it there; the test has
  // failed already.
  if (ec || !value.is_object()) {
    ADD_FAILURE() << "feed_check.py printed: " << out;
    return {};
  }
  return value.as_object();
}

// Order and duplicates are kept as they come. Callers for whom the order does not matter sort the
// result before comparing it.
std::vector<std::string> Texts(const json::value& list) {
  std::vector<std::string> out;
  for (const auto& v : list.as_array()) out.push_back(Text(v));
  return out;
}

// Adds no articles of its own, unlike a fixture that fills the blog in SetUp. Tests here count
// entries exactly (20, 4, 1, 0), so an article left over from another test would break them.
class WebFeed : public ResetSiteTest<WebFeed> {
 public:
  static SiteOptions Options() { return {.settings = {{"PUBLIC_URL", std::string(kPublic)}}}; }
};

// Texts an owner can type that break naive XML: markup, entities, "]]>", control characters
// XML forbids, quotes.
TEST_F(WebFeed, TwentyNewestArticlesAsValidRSS) {
  // "]]>" would end a CDATA section too early, and \x01 and \x0b may not appear in XML 1.0 even
  // escaped. A hex escape swallows the hex digits that follow it, so here it matters that "<"
  // comes next.
  const std::string body = "<p>Тело & <b>код</b> ]]> конец\x01\x0b</p><script>x()</script>";
  // Published after the November articles below, so it must be the feed's first entry.
  const auto tricky = site().InsertArticle({.url = "tricky",
                                            .title = "Заголовок <&> \"кавычки\" \x02",
                                            .publish_time = "2026-12-25 10:30:00+00",
                                            .text = body,
                                            .preview_text = "Анонс ]]> <i>с тегами</i> &amp;"});
  // With the article above this makes 22 published ones for a feed of 20: the first entry is
  // "tricky", then come 21 down to 3, and numbers 1 and 2 drop out. %02d keeps the day two digits
  // wide, as in "2026-11-03".
  for (int i = 1; i <= 21; ++i) {
    char time[32];
    std::snprintf(time, sizeof time, "2026-11-%02d 09:00:00+00", i);
    site().InsertArticle({.url = "n" + std::to_string(i),
                          .title = "Статья " + std::to_string(i),
                          .publish_time = time});
  }
  // Dated later than the others, so it would take the first place if the feed looked at dates
  // without checking that the article is active.
  site().InsertArticle({.url = "draft",
                        .title = "Черновик",
                        .publish_time = "2026-12-31 00:00:00+00",
                        .active = false});
  const auto cpp = site().InsertTag("cpp", "C++");
  const auto pg = site().InsertTag("pg", "PostgreSQL & <SQL>");
  site().Link(tricky, pg);
  site().Link(tricky, cpp);

  const Response r = site().Get("/rss.xml");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "application/rss+xml; charset=utf-8");
  // Not const, because operator[] on a JSON object may insert: a key that is absent appears as
  // null. The "error" key is therefore tested with contains() before other keys are read.
  json::object feed = Check("feed", r.body);
  ASSERT_FALSE(feed.contains("error")) << Text(feed["error"]) << "\n" << r.body;
  // feedparser sets bozo when a feed is not well formed, yet still returns what it could read.
  // Without this check a broken document could pass the comparisons below.
  EXPECT_FALSE(feed["bozo"].as_bool()) << Text(feed["bozo_exception"]);
  EXPECT_EQ(Text(feed["version"]), "rss20");
  EXPECT_EQ(Text(feed["title"]), kSiteTitle);
  EXPECT_EQ(Text(feed["link"]), std::string(kPublic) + "/");
  EXPECT_EQ(Texts(feed["self"]), std::vector<std::string>{std::string(kPublic) + "/rss.xml"});
  const auto namespaces = Texts(feed["namespaces"]);
  EXPECT_NE(
      std::find(namespaces.begin(), namespaces.end(), "http://purl.org/rss/1.0/modules/content/"),
      namespaces.end());

  const json::array& entries = feed["entries"].as_array();
  // Fatal, because entries 0, 1 and 19 are indexed below.
  ASSERT_EQ(entries.size(), 20u) << "the 20 newest published articles";
  const json::object& first = entries[0].as_object();
  const std::string link = std::string(kPublic) + "/article/tricky";
  // As an XML parser reads it: the characters XML cannot hold are gone; everything else
  // arrives as typed.
  const json::object& raw = feed["raw"].as_array()[0].as_object();
  // The title was typed with a space and then \x02. The control character goes and the space
  // stays, hence the blank at the end.
  EXPECT_EQ(Text(raw.at("title")), "Заголовок <&> \"кавычки\" ");
  EXPECT_EQ(Text(raw.at("content")), "<p>Тело & <b>код</b> ]]> конец</p><script>x()</script>");
  EXPECT_EQ(Text(raw.at("description")), "Анонс ]]> <i>с тегами</i> &amp;");
  EXPECT_EQ(Text(raw.at("isPermaLink")), "true");
  EXPECT_EQ(Text(first.at("link")), link);
  EXPECT_EQ(Text(first.at("id")), link);
  // At the database's offset (Europe/Moscow in scripts/test): the wall-clock time and the
  // offset that go with it.
  EXPECT_EQ(Text(first.at("published")), "Fri, 25 Dec 2026 13:30:00 +0300");
  // The parsed form is in UTC: 13:30 at +0300 is 10:30, the time the article was inserted with.
  // The numbers are year, month, day, hour, minute and second.
  EXPECT_EQ(first.at("published_parsed"), json::value(json::array{2026, 12, 25, 10, 30, 0}));
  // feedparser (which cleans HTML) sees the body and the preview too.
  EXPECT_TRUE(Contains(Text(first.at("content")), "<b>код</b> ]]> конец"))
      << Text(first.at("content"));
  EXPECT_TRUE(Contains(Text(first.at("summary")), "Анонс ]]>")) << Text(first.at("summary"));
  auto tags = Texts(first.at("tags"));
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<std::string>{"C++", "PostgreSQL & <SQL>"}));
  // Newest first; the draft and the two oldest are left out.
  EXPECT_EQ(Text(entries[1].at("title")), "Статья 21");
  // After "tricky" at 0, entry k holds article 22 - k, so entry 19 is number 3.
  EXPECT_EQ(Text(entries[19].at("title")), "Статья 3");
  EXPECT_FALSE(Contains(r.body, "Черновик"));
}

// A feed reader shows the body away from the site: every link in it is absolute, and the
// article's picture comes as an enclosure with its type and length in bytes.
TEST_F(WebFeed, AbsoluteLinksAndThePictureAsEnclosure) {
  const std::string hash(64, 'a');
  // The doubled backslash reaches PostgreSQL as one, which starts a bytea value in hex. It spells
  // five bytes, matching the size column and the enclosure length of 5 expected below.
  site().Exec("INSERT INTO media (hash, type, size, bytes) VALUES ('" + hash +
              "', 'image/png', 5, '\\x0102030405')");
  // One body with the kinds of address that need different treatment: from the site's root, a bare
  // fragment, another scheme, already absolute, and a srcset with two candidates, one of them
  // relative. The escaped link inside the code block is text and must not change.
  const std::string body =
      "<p><a href=\"/article/other\">другая</a>, <a href=\"#part\">ниже</a>, "
      "<a href=\"mailto:me@blog.example\">почта</a>, <a href=\"https://x.example/\">x</a></p>"
      "<img src=\"/media/" +
      hash + ".png\" srcset=\"/media/" + hash +
      ".png 1x, img/b.png 2x\">"
      "<pre><code>&lt;a href=\"/not-a-link\"&gt;</code></pre>";
  // The four publication dates go back one day at a time, so entries 0 to 3 come in the order of
  // insertion.
  site().InsertArticle({.url = "uploaded",
                        .title = "Загруженная",
                        .publish_time = "2026-12-04 10:00:00+00",
                        .text = body,
                        .image = "/media/" + hash + ".png"});
  site().InsertArticle({.url = "static",
                        .title = "Статичная",
                        .publish_time = "2026-12-03 10:00:00+00",
                        .image = "/img/articles/page-cache.svg"});
  site().InsertArticle({.url = "elsewhere",
                        .title = "Чужая",
                        .publish_time = "2026-12-02 10:00:00+00",
                        .image = "https://cdn.example/cover.jpg"});
  site().InsertArticle({.url = "lost",
                        .title = "Пропавшая",
                        .publish_time = "2026-12-01 10:00:00+00",
                        .image = "/img/no-such-picture.png"});

  json::object feed = Check("feed", site().Get("/rss.xml").body);
  ASSERT_FALSE(feed.contains("error")) << Text(feed["error"]);
  EXPECT_FALSE(feed["bozo"].as_bool()) << Text(feed["bozo_exception"]);
  const json::array& entries = feed["entries"].as_array();
  ASSERT_EQ(entries.size(), 4u);
  const std::string o(kPublic);
  // Relative addresses are resolved against the article's own page. "#part" becomes
  // /article/uploaded#part, while "img/b.png" replaces the last segment of /article/uploaded and
  // becomes /article/img/b.png. The mailto and absolute links come back as typed.
  EXPECT_EQ(Text(feed["raw"].as_array()[0].at("content")),
            "<p><a href=\"" + o + "/article/other\">другая</a>, <a href=\"" + o +
                "/article/uploaded#part\">ниже</a>, <a href=\"mailto:me@blog.example\">почта</a>, "
                "<a href=\"https://x.example/\">x</a></p><img src=\"" +
                o + "/media/" + hash + ".png\" srcset=\"" + o + "/media/" + hash + ".png 1x, " + o +
                "/article/img/b.png 2x\"><pre><code>&lt;a href=\"/not-a-link\"&gt;</code></pre>");
  // Builds the whole list with its single object, so the comparison also fails on a second
  // enclosure or an additional key. The length is a string, as XML attributes are.
  auto enclosure = [](std::string href, std::string length, std::string type) {
    return json::value(json::array{
        json::object{{"href", std::move(href)}, {"length", std::move(length)}, {"type", type}}});
  };
  // Read from the source tree, so the picture can be edited without touching this test.
  const auto svg_size = std::filesystem::file_size(std::filesystem::path(BLOG_SOURCE_DIR) / "web" /
                                                   "img" / "articles" / "page-cache.svg");
  EXPECT_EQ(entries[0].at("enclosures"),
            enclosure(o + "/media/" + hash + ".png", "5", "image/png"));
  EXPECT_EQ(entries[1].at("enclosures"), enclosure(o + "/img/articles/page-cache.svg",
                                                   std::to_string(svg_size), "image/svg+xml"));
  // A picture on another host still gets an enclosure, with length 0 and the type that goes with
  // .jpg. The missing local picture below gets none.
  EXPECT_EQ(entries[2].at("enclosures"),
            enclosure("https://cdn.example/cover.jpg", "0", "image/jpeg"));
  EXPECT_EQ(entries[3].at("enclosures"), json::value(json::array{})) << "no such file";
}

// A body saved through the editor has an anchor link in each heading for its page; the feeds
// carry the headings with their ids and without the links, whose "#" a reader would see.
TEST_F(WebFeed, HeadingsWithoutTheirAnchorLinks) {
  // Created before the save, because the form sends the tag by its id.
  const auto tag = site().InsertTag("notes", "Заметки");
  // Goes through the admin form, not InsertArticle, because the text must be turned from Markdown
  // into HTML with heading ids and anchors. The link to #dalshe points at the id made from the
  // second heading, "Дальше".
  const Response saved = site().AdminPost(
      "/admin/article/add",
      EncodeForm({{"title", "С заголовками"},
                  {"url", "headed"},
                  {"format", "markdown"},
                  {"text", "## Шаги\n\nСначала [вниз](#dalshe).\n\n### Дальше\n\nПотом.\n"},
                  {"image", "/img/a.png"},
                  {"publish_time", "2026-12-01T12:00:00Z"},
                  {"is_active", "on"},
                  {"tag", std::to_string(tag)}}));
  ASSERT_EQ(saved.status, 302) << saved.body;
  const std::string o(kPublic);
  // The link the author typed stays and becomes absolute, although it too is a fragment. What
  // disappears is the anchor inside each heading, so removing links just because they start with
  // "#" would fail here.
  const std::string expected =
      "<h2 id=\"shagi\">Шаги</h2>\n<p>Сначала <a href=\"" + o +
      "/article/headed#dalshe\">вниз</a>.</p>\n<h3 id=\"dalshe\">Дальше</h3>\n<p>Потом.</p>\n";
  for (const char* feed_path : {"/rss.xml", "/tag/notes/rss.xml"}) {
    SCOPED_TRACE(feed_path);
    json::object feed = Check("feed", site().Get(feed_path).body);
    ASSERT_FALSE(feed.contains("error")) << Text(feed["error"]);
    EXPECT_FALSE(feed["bozo"].as_bool()) << Text(feed["bozo_exception"]);
    ASSERT_EQ(feed["raw"].as_array().size(), 1u);
    EXPECT_EQ(Text(feed["raw"].as_array()[0].at("content")), expected);
  }
  // The page keeps them.
  EXPECT_TRUE(Contains(site().Get("/article/headed").body,
                       "<h2 id=\"shagi\">Шаги<a class=\"heading-anchor\" href=\"#shagi\" "
                       "aria-hidden=\"true\" tabindex=\"-1\">#</a></h2>"));
}

// Each tag has a feed of its own newest articles, linked from its page.
TEST_F(WebFeed, EachTagHasItsOwnFeed) {
  // The markup in the name is checked in two forms: as typed once the XML is parsed, and as HTML
  // entities in the tag page's link element.
  const auto news = site().InsertTag("news", "Новости & <события>");
  const auto other = site().InsertTag("other", "Другое");
  for (int i = 1; i <= 22; ++i) {
    char time[32];
    std::snprintf(time, sizeof time, "2026-11-%02d 09:00:00+00", i);
    const auto id = site().InsertArticle({.url = "n" + std::to_string(i),
                                          .title = "Новость " + std::to_string(i),
                                          .publish_time = time});
    site().Link(id, news);
    // The newest article alone gets a second tag. Its entry must then list two, which shows that
    // an item carries its own tags and not just the one the feed is for.
    if (i == 22) site().Link(id, other);
  }
  // The two articles that must stay out fail for different reasons: this one has the tag but is
  // not active, the next is active but has another tag.
  site().Link(site().InsertArticle({.url = "draft", .title = "Черновик", .active = false}), news);
  site().Link(site().InsertArticle({.url = "elsewhere", .title = "Не новость"}), other);

  const Response r = site().Get("/tag/news/rss.xml");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "application/rss+xml; charset=utf-8");
  json::object feed = Check("feed", r.body);
  ASSERT_FALSE(feed.contains("error")) << Text(feed["error"]) << "\n" << r.body;
  EXPECT_FALSE(feed["bozo"].as_bool()) << Text(feed["bozo_exception"]);
  EXPECT_EQ(Text(feed["title"]), "Новости & <события> — " + std::string(kSiteTitle));
  EXPECT_EQ(Text(feed["link"]), std::string(kPublic) + "/tag/news");
  EXPECT_EQ(Texts(feed["self"]),
            std::vector<std::string>{std::string(kPublic) + "/tag/news/rss.xml"});
  const json::array& entries = feed["entries"].as_array();
  ASSERT_EQ(entries.size(), 20u) << "the tag's 20 newest public articles";
  EXPECT_EQ(Text(entries[0].at("title")), "Новость 22");
  EXPECT_EQ(Texts(entries[0].at("tags")).size(), 2u) << "each item with all its tags";
  EXPECT_EQ(Text(entries[19].at("title")), "Новость 3");
  EXPECT_FALSE(Contains(r.body, "Черновик"));
  EXPECT_FALSE(Contains(r.body, "Не новость"));

  const Response page = site().Get("/tag/news");
  EXPECT_TRUE(Contains(page.body,
                       "<link rel=\"alternate\" type=\"application/rss+xml\" "
                       "title=\"Новости &amp; &lt;события&gt; — " +
                           std::string(kSiteTitle) + "\" href=\"/tag/news/rss.xml\">"))
      << page.body;
  // An unknown tag must give the site's not-found page, not a valid feed without items.
  const Response missing = site().Get("/tag/nope/rss.xml");
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(IsNotFoundPage(missing));
}

TEST_F(WebFeed, CachedLikeThePagesAndFlushedWithThem) {
  site().InsertArticle({.url = "one", .title = "Первая"});
  site().Link(site().InsertArticle({.url = "tagged", .title = "С тегом"}),
              site().InsertTag("t", "Т"));
  for (const std::string target : {"/rss.xml", "/sitemap.xml", "/tag/t/rss.xml"}) {
    SCOPED_TRACE(target);
    const Response first = site().Get(target);
    ASSERT_EQ(first.status, 200);
    // Taken after the first request, so the statements that built the document are not counted. An
    // equal number after the second request means it ran none.
    const std::size_t before = site().StatementCount();
    const Response again = site().Get(target);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(site().StatementCount(), before) << "served from the cache";
  }
  // Stored without a flush, so the feed must still lack it on the next request. After one flush
  // both the feed and the sitemap must show it.
  site().InsertArticle({.url = "two", .title = "Вторая"});
  EXPECT_FALSE(Contains(site().Get("/rss.xml").body, "Вторая")) << "still cached";
  site().Flush();
  EXPECT_TRUE(Contains(site().Get("/rss.xml").body, "Вторая"));
  EXPECT_TRUE(Contains(site().Get("/sitemap.xml").body, "/article/two"));
}

TEST_F(WebFeed, EmptyBlogGivesAnEmptyButValidFeed) {
  const Response r = site().Get("/rss.xml");
  json::object feed = Check("feed", r.body);
  ASSERT_FALSE(feed.contains("error")) << r.body;
  EXPECT_FALSE(feed["bozo"].as_bool());
  EXPECT_EQ(feed["entries"].as_array().size(), 0u);
}

// Four tags cover the rule: two on published articles, one on a draft alone and one on nothing;
// the first two belong in the sitemap. The "&" in the first address must be escaped in the XML to
// read back as "a&b".
TEST_F(WebFeed, SitemapListsTheMainPagePublishedArticlesAndTagsInUse) {
  const auto a =
      site().InsertArticle({.url = "a&b", .title = "А", .publish_time = "2026-12-02 08:00:00+00"});
  const auto b =
      site().InsertArticle({.url = "b", .title = "Б", .publish_time = "2026-12-01 08:00:00+00"});
  const auto draft = site().InsertArticle({.url = "draft", .title = "Ч", .active = false});
  site().Link(a, site().InsertTag("used", "Используемый"));
  site().Link(b, site().InsertTag("used2", "Второй"));
  site().Link(draft, site().InsertTag("drafts", "Только черновики"));
  site().InsertTag("unused", "Пустой");

  const Response r = site().Get("/sitemap.xml");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "application/xml; charset=utf-8");
  json::object map = Check("sitemap", r.body);
  ASSERT_FALSE(map.contains("error")) << Text(map["error"]) << "\n" << r.body;
  // The namespace stands in braces before the element's name, so this checks both.
  EXPECT_EQ(Text(map["root"]), "{http://www.sitemaps.org/schemas/sitemap/0.9}urlset");
  std::vector<std::pair<std::string, std::string>> urls;
  for (const auto& u : map["urls"].as_array()) {
    urls.emplace_back(Text(u.at("loc")), Text(u.at("lastmod")));
  }
  const std::string o(kPublic);
  // A lower bound, enough for the three fixed positions read below. The rest are taken as tags and
  // compared in full, so an extra address still fails the test.
  ASSERT_GE(urls.size(), 3u);
  EXPECT_EQ(urls[0].first, o + "/");
  EXPECT_EQ(urls[1].first, o + "/article/a&b");
  EXPECT_EQ(urls[2].first, o + "/article/b");
  // Index 2 is article "b" of 1 December. Index 1 is "a&b" of 2 December, and index 0, the main
  // page, carries the date of that newest article. The "T" ends the compared part, leaving out the
  // time of day.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(urls[i].second.starts_with(i == 2 ? "2026-12-01T" : "2026-12-02T"))
        << urls[i].second;
  }
  std::vector<std::string> tags;
  for (std::size_t i = 3; i < urls.size(); ++i) tags.push_back(urls[i].first);
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<std::string>{o + "/tag/used", o + "/tag/used2"}));
}

// When each article last changed: its last save, never before its publication. The feed says
// it per item and for the channel, the sitemap per address; articles still to come are in
// neither.
TEST_F(WebFeed, BothTellWhenArticlesLastChanged) {
  // The later of the two times must win. This one is published on 1 December and saved on the
  // 20th, so it counts as changed on the 20th; "early" is saved on 1 November and published on 3
  // December, so it counts as the 3rd.
  const auto edited = site().InsertArticle(
      {.url = "edited", .title = "Правленая", .publish_time = "2026-12-01 08:00:00+00"});
  site().InsertArticle(
      {.url = "untouched", .title = "Нетронутая", .publish_time = "2026-12-05 08:00:00+00"});
  // Saved before its publication, as a scheduled article may be: changed as it came out.
  const auto early = site().InsertArticle(
      {.url = "early", .title = "Ранняя", .publish_time = "2026-12-03 08:00:00+00"});
  site().Exec("UPDATE article SET updated_at = '2026-12-20 10:00:00+00' WHERE id = " +
              std::to_string(edited));
  site().Exec("UPDATE article SET updated_at = '2026-11-01 10:00:00+00' WHERE id = " +
              std::to_string(early));
  // Its tag is on no other article, so neither /article/coming nor /tag/coming-only may appear.
  // The exact comparison of the sitemap's list below checks both.
  const auto coming = site().InsertArticle({.url = "coming", .title = "Будущая"});
  site().Schedule(coming);
  site().Link(coming, site().InsertTag("coming-only", "Только будущие"));

  const Response rss = site().Get("/rss.xml");
  json::object feed = Check("feed", rss.body);
  ASSERT_FALSE(feed.contains("error")) << rss.body;
  EXPECT_FALSE(feed["bozo"].as_bool()) << Text(feed["bozo_exception"]);
  // The channel takes the latest change among its items, here that of "edited", which is the last
  // entry by publication.
  EXPECT_EQ(feed["updated_parsed"], json::value(json::array{2026, 12, 20, 10, 0, 0}));
  std::vector<std::pair<std::string, json::value>> items;
  for (const auto& e : feed["entries"].as_array()) {
    items.emplace_back(Text(e.at("title")), e.at("updated_parsed"));
  }
  // Items stay in order of publication, 5, 3 and 1 December, even though the last of them was
  // changed most recently.
  EXPECT_EQ(items, (std::vector<std::pair<std::string, json::value>>{
                       {"Нетронутая", json::array{2026, 12, 5, 8, 0, 0}},
                       {"Ранняя", json::array{2026, 12, 3, 8, 0, 0}},
                       {"Правленая", json::array{2026, 12, 20, 10, 0, 0}},
                   }));

  const Response r = site().Get("/sitemap.xml");
  json::object map = Check("sitemap", r.body);
  ASSERT_FALSE(map.contains("error")) << r.body;
  std::vector<std::pair<std::string, std::string>> urls;
  for (const auto& u : map["urls"].as_array()) {
    urls.emplace_back(Text(u.at("loc")), Text(u.at("lastmod")));
  }
  const std::string o(kPublic);
  // Times are written at the database's offset, so 10:00 UTC reads 13:00+03:00. The main page has
  // the latest change of the articles listed.
  EXPECT_EQ(urls, (std::vector<std::pair<std::string, std::string>>{
                      {o + "/", "2026-12-20T13:00:00+03:00"},
                      {o + "/article/untouched", "2026-12-05T11:00:00+03:00"},
                      {o + "/article/early", "2026-12-03T11:00:00+03:00"},
                      {o + "/article/edited", "2026-12-20T13:00:00+03:00"},
                  }));
}

// Tags come in one order on every instance, whatever order the database returns them in (here
// the order they were stored in, which is not their names'): by name, without regard to case.
TEST_F(WebFeed, TagsComeByNameWhateverOrderTheDatabaseKeepsThemIn) {
  const auto a = site().InsertArticle({.url = "a", .title = "А"});
  // Stored in the reverse of the expected order. The lowercase "алгебра" tells the two ways of
  // sorting apart: by character codes the capital in "Алгоритмы" would come first, while without
  // regard to case "алге" goes before "алго".
  for (const auto& [url, name] : std::vector<std::pair<std::string, std::string>>{
           {"backend", "Бэкенд"}, {"algo", "Алгоритмы"}, {"algebra", "алгебра"}}) {
    site().Link(a, site().InsertTag(url, name));
  }
  const std::string sitemap = site().Get("/sitemap.xml").body;
  const std::string admin = site().Owner("GET", "/admin/tag").body;
  // Refers to the body without copying it, so the two strings above must outlive the loop.
  struct Page {
    const std::string& body;
    std::vector<std::string> in_order;
  };
  // The "<" that opens the closing tag ends each address, so a longer one with the same beginning
  // cannot match.
  for (const Page& page : {Page{sitemap, {"/tag/algebra<", "/tag/algo<", "/tag/backend<"}},
                           Page{admin, {"алгебра", "Алгоритмы", "Бэкенд"}}}) {
    std::size_t last = 0;
    for (const std::string& part : page.in_order) {
      const std::size_t at = page.body.find(part);
      // Must stop the test: npos is the largest value of its type, so a missing tag would pass the
      // order check below.
      ASSERT_NE(at, std::string::npos) << part << " in " << page.body;
      EXPECT_GE(at, last) << part << " comes too early in " << page.body;
      last = at;
    }
  }
}

}  // namespace
}  // namespace blog::tests::webapp
