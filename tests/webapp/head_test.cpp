// What a page tells tabs, bookmarks, search engines and share previews, through the real
// templates: its own title, its canonical address and the Open Graph / Twitter tags, with
// absolute addresses from PUBLIC_URL or, without it, from the checked Host.

#include <regex>
#include <string>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

// The value of `attr` of the first <tag ... key="name" ...> in the page, or nullopt.
std::optional<std::string> Attr(const std::string& html, const std::string& tag,
                                const std::string& key, const std::string& name,
                                const std::string& attr) {
  const std::regex element("<" + tag + "\\s[^>]*" + key + "=\"" + name + "\"[^>]*>");
  std::smatch m;
  if (!std::regex_search(html, m, element)) return std::nullopt;
  const std::string found = m.str();
  const std::regex value(attr + "=\"([^\"]*)\"");
  std::smatch v;
  if (!std::regex_search(found, v, value)) return std::nullopt;
  return v[1].str();
}
std::optional<std::string> Meta(const std::string& html, const std::string& property) {
  auto by_property = Attr(html, "meta", "property", property, "content");
  return by_property ? by_property : Attr(html, "meta", "name", property, "content");
}
std::string Title(const std::string& html) {
  std::smatch m;
  return std::regex_search(html, m, std::regex("<title>([^<]*)</title>")) ? m[1].str() : "";
}

constexpr std::string_view kPublic = "https://blog.example";

class WebHead : public ResetSiteTest<WebHead> {
 public:
  static SiteOptions Options() { return {.settings = {{"PUBLIC_URL", std::string(kPublic)}}}; }
};

TEST_F(WebHead, EveryPageHasItsOwnTitle) {
  site().InsertArticle({.url = "first", .title = "Кэш & <страницы>"});
  site().InsertTag("news", "Новости \"дня\"");
  struct Case {
    std::string target;
    int status;
    std::string title;
  };
  const std::string site_title(kSiteTitle);
  const Case cases[] = {
      {"/", 200, site_title},
      {"/article/first", 200, "Кэш &amp; &lt;страницы&gt; — " + site_title},
      {"/tag/news", 200, "Новости &#34;дня&#34; — " + site_title},
      {"/article/none", 404, "Страница не найдена — " + site_title},
      {"/api/x", 403, "Внутренняя ошибка — " + site_title},
      {"/search?q=кэш", 200, "Поиск: кэш — " + site_title},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Response r = site().Get(c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(Title(r.body), c.title);
    // Every public page links the feed and has the search field.
    EXPECT_EQ(Attr(r.body, "link", "type", "application/rss\\+xml", "href"), "/rss.xml");
    EXPECT_TRUE(Contains(r.body, "action=\"/search\"")) << "no search form";
    EXPECT_TRUE(Contains(r.body, "name=\"q\"")) << "no search field";
  }
}

TEST_F(WebHead, ArticleShareTagsAreAbsolute) {
  site().InsertArticle({.url = "with-meta",
                        .title = "С описанием",
                        .publish_time = "2026-12-01 12:00:00+00",
                        .preview_text = "Анонс",
                        .image = "/img/articles/page-cache.svg",
                        .meta_desc = "Описание для поиска"});
  site().InsertArticle({.url = "привет",
                        .title = "Без описания",
                        .preview_text = "Только анонс",
                        .image = "https://cdn.example/a.png"});
  site().InsertArticle({.url = "bare", .title = "Голая"});
  struct Case {
    std::string target, canonical, description, image;
  };
  const std::string origin(kPublic);
  const Case cases[] = {
      {"/article/with-meta", origin + "/article/with-meta", "Описание для поиска",
       origin + "/img/articles/page-cache.svg"},
      // No meta description: the preview text; an absolute picture stays as it is; the
      // address is percent-encoded.
      {"/article/привет", origin + "/article/%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82", "Только анонс",
       "https://cdn.example/a.png"},
      // No picture: the site's.
      {"/article/bare", origin + "/article/bare", "", origin + "/img/share.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Response r = site().Get(c.target);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(Attr(r.body, "link", "rel", "canonical", "href"), c.canonical);
    EXPECT_EQ(Meta(r.body, "og:url"), c.canonical);
    EXPECT_EQ(Meta(r.body, "og:type"), "article");
    EXPECT_EQ(Meta(r.body, "og:site_name"), std::string(kSiteTitle));
    EXPECT_EQ(Meta(r.body, "og:description").value_or(""), c.description);
    // A description that describes: without one of its own, the preview's text.
    EXPECT_EQ(Meta(r.body, "description").value_or(""), c.description);
    EXPECT_EQ(Meta(r.body, "og:image").value_or(""), c.image);
    EXPECT_EQ(Meta(r.body, "twitter:card"), "summary_large_image");
    EXPECT_EQ(Meta(r.body, "twitter:image").value_or(""), c.image);
    const auto published = Meta(r.body, "article:published_time");
    ASSERT_TRUE(published);
    EXPECT_TRUE(std::regex_match(*published,
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
        << *published;
  }
  const Response with_meta = site().Get("/article/with-meta");
  EXPECT_EQ(Meta(with_meta.body, "og:title"), "С описанием");
  // The instant stored, whatever offset it is shown at.
  const std::string shown = Meta(with_meta.body, "article:published_time").value_or("");
  EXPECT_TRUE(shown == "2026-12-01T12:00:00Z" || shown == "2026-12-01T15:00:00+03:00") << shown;

  const Response main = site().Get("/");
  EXPECT_EQ(Attr(main.body, "link", "rel", "canonical", "href"), origin + "/");
  EXPECT_EQ(Meta(main.body, "og:type"), "website");
  EXPECT_EQ(Meta(main.body, "og:image"), origin + "/img/share.jpg");
  // The site's picture is there to be fetched, as a JPEG.
  const Response picture = site().Get("/img/share.jpg");
  EXPECT_EQ(picture.status, 200);
  EXPECT_EQ(picture.Header("Content-Type"), "image/jpeg");
  EXPECT_TRUE(picture.body.starts_with("\xFF\xD8\xFF"));
  const Response missing = site().Get("/article/none");
  EXPECT_EQ(Attr(missing.body, "link", "rel", "canonical", "href"), std::nullopt);
  EXPECT_EQ(Meta(missing.body, "og:url"), std::nullopt);
  const Response search = site().Get("/search?q=x");
  EXPECT_EQ(Meta(search.body, "robots"), "noindex");
}

// The page's JSON-LD, parsed as JSON; a failed check and an empty object when there is none.
boost::json::object StructuredData(const std::string& html) {
  std::smatch m;
  if (!std::regex_search(html, m,
                         std::regex(R"(<script type="application/ld\+json">([^<]*)</script>)"))) {
    ADD_FAILURE() << "no JSON-LD in " << html;
    return {};
  }
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(m[1].str(), ec);
  if (ec || !value.is_object()) {
    ADD_FAILURE() << "not a JSON object: " << m[1].str();
    return {};
  }
  return value.as_object();
}

// Search engines read an article as a BlogPosting and the main page as a Blog: every field
// there, absolute addresses, and texts that cannot end the script they stand in.
TEST_F(WebHead, StructuredDataForSearchEngines) {
  const auto id =
      site().InsertArticle({.url = "jsonld",
                            .title = "Кэш </script><script>alert(1)</script> & \"кавычки\"",
                            .publish_time = "2026-12-01 12:00:00+00",
                            .preview_text = "Анонс",
                            .image = "/img/articles/page-cache.svg",
                            .meta_keywords = "кэш",
                            .meta_desc = "Описание"});
  site().Link(id, site().InsertTag("pg", "PostgreSQL"));
  site().Link(id, site().InsertTag("cpp", "C++"));
  site().InsertArticle({.url = "bare", .title = "Голая", .meta_keywords = "голые, слова"});
  const std::string o(kPublic);

  const Response r = site().Get("/article/jsonld");
  ASSERT_EQ(r.status, 200);
  EXPECT_FALSE(Contains(r.body, "<script>alert(1)</script>"));
  const boost::json::object posting = StructuredData(r.body);
  const boost::json::object want = {
      {"@context", "https://schema.org"},
      {"@type", "BlogPosting"},
      {"headline", "Кэш </script><script>alert(1)</script> & \"кавычки\""},
      {"url", o + "/article/jsonld"},
      {"mainEntityOfPage", o + "/article/jsonld"},
      // At the database's offset (Europe/Moscow in scripts/test).
      {"datePublished", "2026-12-01T15:00:00+03:00"},
      {"dateModified", "2026-12-01T15:00:00+03:00"},
      {"image", o + "/img/articles/page-cache.svg"},
      {"description", "Описание"},
      {"keywords", "C++, PostgreSQL"},  // its tags, by name
      {"author", boost::json::object{{"@type", "Person"}, {"name", "Кворвейл"}}},
      {"publisher",
       boost::json::object{
           {"@type", "Organization"}, {"name", std::string(kSiteTitle)}, {"url", o + "/"}}},
      {"inLanguage", "ru"}};
  EXPECT_EQ(boost::json::value(posting), boost::json::value(want));
  // No tags: its meta keywords; no picture: the site's.
  const boost::json::object bare = StructuredData(site().Get("/article/bare").body);
  EXPECT_EQ(Text(bare.at("keywords")), "голые, слова");
  EXPECT_EQ(Text(bare.at("image")), o + "/img/share.jpg");
  EXPECT_FALSE(bare.contains("description"));

  const boost::json::object blog = StructuredData(site().Get("/").body);
  EXPECT_EQ(Text(blog.at("@type")), "Blog");
  EXPECT_EQ(Text(blog.at("name")), kSiteTitle);
  EXPECT_EQ(Text(blog.at("url")), o + "/");
  EXPECT_EQ(Text(blog.at("description")), "Личный блог о программировании: C++, PostgreSQL, Linux");
  EXPECT_EQ(Text(blog.at("image")), o + "/img/share.jpg");
  EXPECT_EQ(Text(blog.at("author").at("name")), "Кворвейл");
}

// Machines read every date a page shows from <time datetime>.
TEST_F(WebHead, EveryDateCarriesItsTime) {
  const auto a = site().InsertArticle(
      {.url = "a", .title = "А", .publish_time = "2026-12-01 12:00:00+00", .text = "<p>x</p>"});
  const auto b =
      site().InsertArticle({.url = "b", .title = "Б", .publish_time = "2026-11-20 08:30:00+00"});
  const auto tag = site().InsertTag("t", "Т");
  site().Link(a, tag);
  site().Link(b, tag);
  for (const std::string target : {"/", "/tag/t", "/article/a", "/article/b"}) {
    SCOPED_TRACE(target);
    const std::string body = site().Get(target).body;
    const std::regex time_tag("<time[^>]*>");
    std::size_t times = 0;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), time_tag);
         it != std::sregex_iterator(); ++it, ++times) {
      EXPECT_TRUE(std::regex_search(
          it->str(),
          std::regex(R"re(datetime="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)")re")))
          << it->str();
    }
    EXPECT_GE(times, 2u);
  }
  EXPECT_TRUE(Contains(
      site().Get("/").body,
      "<time class=\"card-date\" datetime=\"2026-11-20T11:30:00+03:00\">20 ноября 2026</time>"));
}

// Crawlers learn where the sitemap is only from an absolute address: with PUBLIC_URL set,
// robots.txt names it; the metrics page is named after the public host too.
TEST_F(WebHead, RobotsNameTheSitemapOfThePublicOrigin) {
  const Response r = site().Get("/robots.txt");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.body,
            "User-agent: *\nDisallow: /admin\nDisallow: /metrics\n\n"
            "Sitemap: https://blog.example/sitemap.xml\n");
  const Response metrics = site().Owner("GET", "/metrics", {{"Host", "127.0.0.1:1"}});
  EXPECT_TRUE(Contains(metrics.body, "<title>Метрики сервера · blog.example</title>"))
      << metrics.body;
}

// With PUBLIC_URL set, the Host header is never used: any Host gets the public origin. (A
// Host that is no host name at all is refused by the server before any page.)
TEST_F(WebHead, PublicURLIgnoresTheHost) {
  site().InsertArticle({.url = "a", .title = "А"});
  for (const std::string host : {"evil.example", "127.0.0.1:1"}) {
    SCOPED_TRACE(host);
    const Response r = site().Get("/article/a", {{"Host", host}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(Attr(r.body, "link", "rel", "canonical", "href"),
              std::string(kPublic) + "/article/a");
    EXPECT_FALSE(Contains(r.body, "evil.example"));
  }
}

// The site's identity comes from the settings: its title in every page's title and share
// preview, its description on the main page, in the footer and in the feed.
class WebSiteIdentity : public SharedSiteTest<WebSiteIdentity> {
 public:
  static SiteOptions Options() {
    return {.settings = {{"SITE_TITLE", "Блог <Ивана>"}, {"SITE_DESCRIPTION", "О коде & о жизни"}}};
  }
};

TEST_F(WebSiteIdentity, TitleAndDescriptionFromTheSettings) {
  site().Reset();
  site().InsertArticle({.url = "a", .title = "Статья"});
  struct Case {
    std::string target, title;
  };
  const Case cases[] = {
      {"/", "Блог &lt;Ивана&gt;"},
      {"/article/a", "Статья — Блог &lt;Ивана&gt;"},
      {"/article/none", "Страница не найдена — Блог &lt;Ивана&gt;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Response r = site().Get(c.target);
    EXPECT_EQ(Title(r.body), c.title);
    EXPECT_TRUE(Contains(r.body, "<span>О коде &amp; о жизни</span>")) << "the footer";
    EXPECT_FALSE(Contains(r.body, kSiteTitle));
  }
  const Response main = site().Get("/");
  EXPECT_EQ(Meta(main.body, "description"), "О коде &amp; о жизни");
  EXPECT_EQ(Meta(main.body, "og:description"), "О коде &amp; о жизни");
  EXPECT_EQ(Meta(main.body, "og:site_name"), "Блог &lt;Ивана&gt;");
  const Response feed = site().Get("/rss.xml");
  EXPECT_TRUE(Contains(feed.body, "<title>Блог &lt;Ивана&gt;</title>")) << feed.body;
  EXPECT_TRUE(Contains(feed.body, "<description>О коде &amp; о жизни</description>")) << feed.body;
}

class WebHostOrigin : public SharedSiteTest<WebHostOrigin> {
 public:
  static SiteOptions Options() { return {}; }
};

// Without PUBLIC_URL the origin comes from Host, checked; a page made for one Host is never
// served to another.
TEST_F(WebHostOrigin, PagesFromTheHostStayWithTheirHost) {
  site().Reset();
  site().InsertArticle({.url = "a", .title = "А"});
  for (const std::string target : {"/", "/article/a", "/rss.xml", "/sitemap.xml"}) {
    SCOPED_TRACE(target);
    const Response one = site().Get(target, {{"Host", "Blog.One:8080"}});
    const Response two = site().Get(target, {{"Host", "blog.two"}});
    EXPECT_EQ(one.status, 200);
    EXPECT_TRUE(Contains(one.body, "http://blog.one:8080/"));
    EXPECT_FALSE(Contains(one.body, "blog.two"));
    EXPECT_TRUE(Contains(two.body, "http://blog.two/"));
    EXPECT_FALSE(Contains(two.body, "blog.one"));
    // Each host's page is cached for that host: asked again, the database is not read.
    const std::size_t before = site().StatementCount();
    EXPECT_EQ(site().Get(target, {{"Host", "blog.one:8080"}}).body, one.body);
    EXPECT_EQ(site().Get(target, {{"Host", "blog.two"}}).body, two.body);
    EXPECT_EQ(site().StatementCount(), before);
  }
}

TEST_F(WebHostOrigin, RobotsWithoutAPublicOriginNameNoSitemap) {
  const Response r = site().Get("/robots.txt", {{"Host", "blog.one:8080"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "User-agent: *\nDisallow: /admin\nDisallow: /metrics\n");
  const Response metrics = site().Owner("GET", "/metrics", {{"Host", "Blog.One:8080"}});
  EXPECT_TRUE(Contains(metrics.body, "<title>Метрики сервера · blog.one:8080</title>"))
      << metrics.body;
}

TEST_F(WebHostOrigin, ABadHostIsABadRequest) {
  site().InsertArticle({.url = "a", .title = "А"});
  for (const std::string host : {"evil.com/x", "a b", "user@host", "host:99999"}) {
    for (const std::string target : {"/", "/article/a", "/tag/t", "/rss.xml", "/sitemap.xml"}) {
      SCOPED_TRACE(target + " Host: " + host);
      const Response r = site().Get(target, {{"Host", host}});
      EXPECT_EQ(r.status, 400);
      EXPECT_FALSE(Contains(r.body, host)) << r.body;
    }
  }
  // A Host that is no host name is refused before anything else, static files included.
  EXPECT_EQ(site().Get("/robots.txt", {{"Host", "a b"}}).status, 400);
}

// Any host RFC 3986 allows gets the pages: a compose service's name with "_" in it, and no
// Host at all (HTTP/1.0) or an empty one, whose links then name the address the request
// came in on.
TEST_F(WebHostOrigin, AnyValidHostOrNoneGetsThePages) {
  site().Reset();
  const auto a = site().InsertArticle({.url = "a", .title = "А"});
  site().Link(a, site().InsertTag("t", "Т"));
  const std::string local = "http://127.0.0.1:" + std::to_string(site().Port()) + "/";
  for (const std::string target : {"/", "/article/a", "/tag/t", "/rss.xml", "/sitemap.xml"}) {
    SCOPED_TRACE(target);
    const Response compose = site().Get(target, {{"Host", "blog_app:8080"}});
    EXPECT_EQ(compose.status, 200);
    EXPECT_TRUE(Contains(compose.body, "http://blog_app:8080/")) << compose.body;
    const Response empty = site().Get(target, {{"Host", ""}});
    EXPECT_EQ(empty.status, 200);
    EXPECT_TRUE(Contains(empty.body, local)) << empty.body;

    auto conn = platform::http::testing::Connection::Open(site().Port());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Write("GET " + target + " HTTP/1.0\r\n\r\n"));
    auto r = conn->Read();
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(Contains(r->body, local)) << r->body;
  }
}

// Sixteen made-up hosts before the site's own, and as many after it: the site's pages are
// still cached (read once, then answered from memory, counted as hits), and no more than
// sixteen hosts keep pages.
TEST_F(WebHostOrigin, MadeUpHostsNeitherKeepTheSiteOutNorGrowTheCache) {
  site().Reset();
  site().InsertArticle({.url = "a", .title = "А"});
  const auto scrape = [&](std::string_view name) {
    const Response r = site().Owner("GET", "/metrics", {{"Accept", "text/plain;version=0.0.4"}});
    const std::string start = "\n" + std::string(name) + " ";
    const std::size_t at = r.body.find(start);
    return at == std::string::npos ? -1.0 : std::stod(r.body.substr(at + start.size()));
  };
  const auto made_up = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      EXPECT_EQ(site().Get("/article/a", {{"Host", "h" + std::to_string(i) + ".example"}}).status,
                200);
    }
  };
  made_up(0, 16);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const Response first = site().Get("/article/a", {{"Host", "blog.example"}});
    EXPECT_EQ(first.status, 200);
    const std::size_t statements = site().StatementCount();
    const double hits = scrape("quorvale_page_cache_hits_total");
    const Response again = site().Get("/article/a", {{"Host", "blog.example"}});
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(site().StatementCount(), statements) << "the site's own page was not cached";
    EXPECT_GT(scrape("quorvale_page_cache_hits_total"), hits);
    made_up(16 * (round + 1), 16 * (round + 2));
  }
  EXPECT_LE(scrape("quorvale_page_cache_entries"), 16 + 1);  // 16 hosts and the site's own /
}

}  // namespace
}  // namespace blog::tests::webapp
