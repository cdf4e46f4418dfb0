// Static files come before every other row: a file shadows a route with its path and is
// served without cross-origin headers or authentication; a missing file falls through.

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

namespace fs = std::filesystem;

// A web folder of the test's own, removed when the process ends.
class WebDir {
 public:
  WebDir() {
    char pattern[] = "/tmp/quorvale-web.XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
    Write("index.html", "<p>static front page</p>");
    Write("tag/shadowed", "a file where a tag page would be");
    Write("admin/readme.txt", "public although under /admin");
    Write("css/site.css", "body{}");
    Write("docs/notes.txt", "a folder without an index");
    Write("guide/index.html", "<p>guide</p>");
  }
  ~WebDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  void Write(const std::string& name, const std::string& text) {
    fs::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name) << text;
  }
  fs::path path_;
};

class WebStaticFiles : public SharedSiteTest<WebStaticFiles> {
 public:
  static SiteOptions Options() { return {.web_dir = web_.Path()}; }

 private:
  inline static WebDir web_;
};

TEST_F(WebStaticFiles, FilesComeBeforeTheRoutes) {
  // Both would have a page in the database, had the files not been there.
  site().InsertTag("shadowed", "Тень");
  site().InsertArticle({.url = "first", .title = "Первая"});

  struct Case {
    std::string method, target;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "/", 200, "<p>static front page</p>"},
      {"HEAD", "/", 200, ""},
      {"GET", "/tag/shadowed", 200, "a file where a tag page would be"},
      {"GET", "/admin/readme.txt", 200, "public although under /admin"},
      {"GET", "/css/site.css", 200, "body{}"},
      {"GET", "/guide", 200, "<p>guide</p>"},
      {"GET", "/guide/", 200, "<p>guide</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const Response r = site().Send(c.method, c.target, {{"Origin", "https://reader.example"}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_FALSE(r.HasHeader("Access-Control-Allow-Origin"));
    EXPECT_FALSE(r.HasHeader("WWW-Authenticate"));
  }
}

TEST_F(WebStaticFiles, MissingFilesFallThroughToTheRoutes) {
  site().InsertTag("real", "Настоящий");
  const Response tag = site().Get("/tag/real");
  EXPECT_EQ(tag.status, 200);
  EXPECT_TRUE(Contains(tag.body, "Тег<br>Настоящий")) << tag.body;
  // The answer of the static row is reset: the page's own type, no leftovers.
  EXPECT_EQ(tag.Header("Content-Type"), "text/html; charset=utf-8");

  struct Case {
    std::string target;
    int status;
  };
  const Case cases[] = {
      {"/css/missing.css", 404}, {"/docs", 404},               // a folder without an index.html
      {"/docs/", 404},           {"/admin/missing.txt", 401},  // on to the guard
      {"/tag/missing", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Response r = site().Get(c.target);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 404) {
      EXPECT_TRUE(IsNotFoundPage(r)) << r.body;
    }
  }
}

// Only GET and HEAD look for files; other methods go to the routes.
TEST_F(WebStaticFiles, OtherMethodsSkipTheFiles) {
  const Response r = site().Send("POST", "/tag/shadowed");
  EXPECT_EQ(r.status, 405);
  EXPECT_TRUE(IsInternalErrorPage(r, 405));
}

// Templates version their static addresses with a query ("?v=7"); the query is no part of
// the file's path.
TEST_F(WebStaticFiles, QueriesAreNotPartOfThePath) {
  const Response css = site().Get("/css/site.css?v=7");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.body, "body{}");
  EXPECT_TRUE(Contains(css.Header("Content-Type"), "text/css")) << css.Header("Content-Type");
  const Response front = site().Get("/?from=feed");
  EXPECT_EQ(front.body, "<p>static front page</p>");
}

// The settings file lies two levels above the working directory, beside the web folder:
// no path may climb out of the web folder to it.
TEST_F(WebStaticFiles, NoPathLeavesTheWebFolder) {
  for (const std::string target : {"/../.env", "/css/../../.env", "/%2e%2e/.env", "/..%2f.env",
                                   "/css/..%2F..%2F.env", "/%2E%2E/%2E%2E/cmd/app/../../.env",
                                   "/..\\.env", "//etc/passwd", "/../../../../etc/passwd"}) {
    SCOPED_TRACE(target);
    const Response r = site().Get(target);
    EXPECT_NE(r.status, 200);
    EXPECT_FALSE(Contains(r.body, "DB_PASSWORD")) << r.body;
    EXPECT_FALSE(Contains(r.body, "root:")) << r.body;
  }
}

}  // namespace
}  // namespace blog::tests::webapp
