// Compression and validators of what the server renders, through the real server: brotli and
// gzip by Accept-Encoding, Vary always, ETags with 304; cached pages compressed once and kept.

#include <chrono>

#include "platform/compress/compress.h"
#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

namespace compress = platform::compress;

class WebCompression : public ResetSiteTest<WebCompression> {
 public:
  static SiteOptions Options() { return {.settings = {{"PUBLIC_URL", "https://blog.example"}}}; }

 protected:
  void SetUp() override {
    ResetSiteTest::SetUp();
    if (HasFatalFailure()) return;
    for (int i = 0; i < 6; ++i) {
      site().InsertArticle({.url = "a" + std::to_string(i),
                            .title = "Статья о кэше номер " + std::to_string(i),
                            .preview_text = "Анонс статьи о том, как устроен кэш страниц"});
    }
  }
  std::string Plain(const Response& r) {
    const std::string coding = r.Header("Content-Encoding");
    if (coding.empty()) return r.body;
    const auto e = coding == "br" ? compress::Encoding::kBrotli : compress::Encoding::kGzip;
    auto plain = compress::Decompress(r.body, e, 16 << 20);
    EXPECT_TRUE(plain) << coding << ": " << plain.error().Text();
    return plain ? *plain : "";
  }
};

TEST_F(WebCompression, RenderedAnswersAreCompressedByAcceptEncoding) {
  struct Case {
    std::string accept, coding;
  };
  const Case cases[] = {
      {"", ""},
      {"br, gzip", "br"},
      {"gzip, deflate", "gzip"},
      {"br;q=0.5, gzip;q=0.8", "gzip"},
      {"identity", ""},
      {"br;q=0, gzip;q=0", ""},
  };
  const std::string plain = site().Get("/").body;
  for (const std::string target : {"/", "/article/a1", "/rss.xml", "/sitemap.xml", "/article/none",
                                   "/search?q=%D0%BA%D1%8D%D1%88"}) {
    // The cold answer (compressed at the fast level) and the kept one must both decode to the
    // page; the second and third requests are served from what was kept.
    site().Flush();
    const std::string identity = site().Get(target).body;
    for (const auto& c : cases) {
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(target + " Accept-Encoding: " + c.accept + " round " + std::to_string(round));
        Headers headers;
        if (!c.accept.empty()) headers.emplace_back("Accept-Encoding", c.accept);
        const Response r = site().Get(target, headers);
        EXPECT_EQ(r.Header("Content-Encoding"), c.coding);
        EXPECT_TRUE(Contains(r.Header("Vary"), "Accept-Encoding")) << r.Header("Vary");
        EXPECT_EQ(Plain(r), identity);
        if (!c.coding.empty()) {
          EXPECT_LT(r.body.size(), identity.size() / 2);
        }
      }
    }
  }
  EXPECT_FALSE(plain.empty());
}

TEST_F(WebCompression, CachedPagesAreCompressedOnceAndKeptWithTheirETag) {
  const Headers br = {{"Accept-Encoding", "br"}};
  const Response cold = site().Get("/", br);
  // The best form is made in the background, the fast one answering until it is there: a
  // form is the same on every request, with the same tag (of this coding), and HEAD
  // announces its length. Tried again when the best form arrived in between.
  Response kept, again, head;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    kept = site().Get("/", br);
    head = site().Send("HEAD", "/", br);
    again = site().Get("/", br);
  } while ((kept.body != again.body || head.Header("ETag") != kept.Header("ETag")) &&
           std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(Plain(cold), Plain(kept));
  EXPECT_EQ(kept.body, again.body);
  EXPECT_EQ(kept.Header("ETag"), again.Header("ETag"));
  EXPECT_EQ(head.Header("Content-Length"), std::to_string(kept.body.size()));
  EXPECT_EQ(head.Header("ETag"), kept.Header("ETag"));
  EXPECT_TRUE(kept.Header("ETag").starts_with("W/\"")) << kept.Header("ETag");
  EXPECT_LE(kept.body.size(), cold.body.size()) << "never larger than the first form";
  const Response identity = site().Get("/");
  EXPECT_TRUE(identity.Header("ETag").starts_with("\"")) << identity.Header("ETag");
  EXPECT_NE(identity.Header("ETag"), kept.Header("ETag"));
}

TEST_F(WebCompression, IfNoneMatchGetsNotModified) {
  for (const std::string target :
       {"/", "/article/a2", "/tag/none-such", "/rss.xml", "/sitemap.xml"}) {
    for (const std::string accept : {"", "br", "gzip"}) {
      SCOPED_TRACE(target + " " + accept);
      Headers headers;
      if (!accept.empty()) headers.emplace_back("Accept-Encoding", accept);
      const Response first = site().Get(target, headers);
      const std::string etag = first.Header("ETag");
      if (first.status != 200) {
        EXPECT_EQ(etag, "") << "error pages have no tag";
        continue;
      }
      ASSERT_FALSE(etag.empty());
      headers.emplace_back("If-None-Match", etag);
      const Response cached = site().Get(target, headers);
      EXPECT_EQ(cached.status, 304);
      EXPECT_EQ(cached.body, "");
      EXPECT_EQ(cached.Header("ETag"), etag);
      EXPECT_TRUE(Contains(cached.Header("Vary"), "Accept-Encoding"));
      headers.back().second = "\"something-else\"";
      EXPECT_EQ(site().Get(target, headers).status, 200);
    }
  }
  // A change makes a new tag: the old one no longer matches.
  const std::string old = site().Get("/").Header("ETag");
  site().InsertArticle({.url = "new", .title = "Новая"});
  site().Flush();
  const Response changed = site().Get("/", {{"If-None-Match", old}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_NE(changed.Header("ETag"), old);
}

TEST_F(WebCompression, StaticFilesStayUncompressedWithLongCachingWhenVersioned) {
  const Headers asked = {{"Accept-Encoding", "br, gzip"}};
  const Response css = site().Get("/css/style.css?v=7", asked);
  EXPECT_EQ(css.status, 200);
  EXPECT_FALSE(css.HasHeader("Content-Encoding"));
  EXPECT_EQ(css.Header("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(site().Get("/css/style.css").Header("Cache-Control"), "no-cache");
  ASSERT_FALSE(css.Header("ETag").empty());
  EXPECT_EQ(site().Get("/css/style.css?v=7", {{"If-None-Match", css.Header("ETag")}}).status, 304);
  // The templates add the version the files are asked with.
  EXPECT_TRUE(Contains(site().Get("/").body, "/css/style.css?v=7"));
}

}  // namespace
}  // namespace blog::tests::webapp
