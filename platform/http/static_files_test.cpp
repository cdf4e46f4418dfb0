// Static files through a real server, over a temporary folder: lookup, fall-through, caching,
// conditional requests, and attempts to leave the root.
#include "platform/http/static_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "platform/http/app.h"
#include "platform/http/etag.h"
#include "platform/http/http_date.h"
#include "platform/http/test_server.h"

namespace platform::http {
namespace {

namespace fs = std::filesystem;
using platform::error::Status;
using testing::Connection;
using testing::TestServer;

// Runs the static handler in front of ordinary routes and checks what it answers and what it
// passes on. For each test the fixture builds a new folder tree, with files and a sibling folder
// placed outside the root, and a server whose second step copies the response state it sees into
// X-Seen headers. Those headers therefore show whether a request got past the static step. Cache
// age follows `now_`, which tests move by hand instead of sleeping. The list of escaping paths is
// tried both over raw connections and through StaticFileSize, so the two must refuse the same
// paths.
void WriteFile(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

class StaticTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time in separate folders.
    base_ = fs::temp_directory_path() /
            ("static-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    // The root sits one level below the base so that there is something real outside it to reach
    // for.
    root_ = base_ / "web";
    WriteFile(root_ / "index.html", "<h1>home</h1>");
    WriteFile(root_ / "css" / "site.css", "body{}");
    WriteFile(root_ / "docs" / "index.html", "docs index");
    WriteFile(root_ / "img" / "a b.png", "PNG");
    WriteFile(root_ / "tag" / "readme.txt", "in a folder named like a route");
    fs::create_directories(root_ / "empty");
    WriteFile(base_ / "secret.txt", "outside the root");
    WriteFile(base_ / "webby" / "x.txt", "sibling folder sharing the root's name as prefix");
    // Three links lead out of the root, to a file, a parent folder and a sibling folder; the last
    // one stays inside and must still be served.
    fs::create_symlink(base_ / "secret.txt", root_ / "link-out.txt");
    fs::create_symlink(base_, root_ / "dir-out");
    fs::create_symlink(base_ / "webby", root_ / "sibling");
    fs::create_symlink(root_ / "css" / "site.css", root_ / "link-in.css");

    // Installed first, so files win over the routes below. The clock callback reads `now_` while
    // requests are served, which is why it is atomic.
    server_.app().Use(Static({.root = root_.string(), .now = [this] { return now_.load(); }}));
    server_.app().Use([](Ctx& c) {
      // Shows what a later row sees: the response as the static step left it.
      c.SetHeader("X-Seen-Status", std::to_string(c.StatusCode()));
      c.SetHeader("X-Seen-Type", std::string(c.ResponseHeader("Content-Type")));
      c.SetHeader("X-Seen-Body", std::to_string(c.ResponseBody().size()));
      return c.Next();
    });
    // Overlaps the real folder "tag": "/tag/readme.txt" is a file and is served, while "/tag/go"
    // is not and reaches this route.
    server_.app().Get("/tag/:tag",
                      [](Ctx& c) { return c.Send("route " + std::string(c.Params("tag"))); });
    // Has the same path as an existing file, to show that a POST goes past it.
    server_.app().Post("/css/site.css", [](Ctx& c) { return c.Send("posted"); });
    server_.Start();
  }
  // remove_all deletes links without following them, which matters because "dir-out" points back
  // at the base folder.
  void TearDown() override { fs::remove_all(base_); }

  fs::path base_, root_;
  // Stands still unless a test moves it, so entries do not expire by themselves however slow the
  // run is.
  std::atomic<std::chrono::steady_clock::time_point> now_{std::chrono::steady_clock::time_point()};
  // Declared last and so destroyed first, while the clock that its handler reads still exists.
  TestServer server_;
};

TEST_F(StaticTest, ServesFilesAndFallsThrough) {
  struct Case {
    std::string target;
    int status;
    std::string body, type;
  } cases[] = {
      {"/", 200, "<h1>home</h1>", "text/html; charset=utf-8"},
      {"/index.html", 200, "<h1>home</h1>", "text/html; charset=utf-8"},
      {"/css/site.css", 200, "body{}", "text/css; charset=utf-8"},
      {"/css/site.css?v=3", 200, "body{}", "text/css; charset=utf-8"},
      {"/docs", 200, "docs index", "text/html; charset=utf-8"},
      {"/docs/", 200, "docs index", "text/html; charset=utf-8"},
      {"/img/a%20b.png", 200, "PNG", "image/png"},
      {"/link-in.css", 200, "body{}", "text/css; charset=utf-8"},  // a link inside the root
      {"/tag/readme.txt", 200, "in a folder named like a route", "text/plain; charset=utf-8"},
      {"/tag/go", 200, "route go", "text/plain; charset=utf-8"},          // missing file: the route
      {"/empty", 404, "Cannot GET /empty", "text/plain; charset=utf-8"},  // no index, no listing
  };
  for (const Case& c : cases) {
    auto r = server_.Get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    EXPECT_EQ(r.Header("Content-Type"), c.type) << c.target;
  }
  // A fall-through reaches the next row with a fresh response.
  auto through = server_.Get("/tag/go");
  // The default status, no type and an empty body: what a handler sees when nothing before it has
  // written a response.
  EXPECT_EQ(through.Header("X-Seen-Status"), "200");
  EXPECT_EQ(through.Header("X-Seen-Type"), "");
  EXPECT_EQ(through.Header("X-Seen-Body"), "0");
  EXPECT_FALSE(through.HasHeader("Last-Modified"));
  // Only GET and HEAD look at files.
  EXPECT_EQ(server_.Do({.method = "POST", .target = "/css/site.css"}).body, "posted");
  auto head = server_.Do({.method = "HEAD", .target = "/css/site.css"});
  EXPECT_EQ(head.status, 200);
  // The length of "body{}", reported although the request is a HEAD.
  EXPECT_EQ(head.Header("Content-Length"), "6");
}

// Paths that would leave the root, one way or another.
const std::string kEscapes[] = {
    "/../secret.txt",
    "/css/../../secret.txt",
    "/%2e%2e/secret.txt",
    "/%2E%2E/secret.txt",
    "/css/%2e%2e%2f%2e%2e%2fsecret.txt",
    "/..%2fsecret.txt",
    "/css%2f..%2f..%2fsecret.txt",
    "/..%5csecret.txt",
    "/secret.txt%00.html",
    "/index.html%00",
    "/%zz",
    "/link-out.txt",
    "/dir-out/secret.txt",
    "/../webby/x.txt",
    "/sibling/x.txt",  // real path "<base>/webby/..." only shares a text prefix with "<base>/web"
};

// The paths fail at different stages. "/%2e%2e/secret.txt" is refused once decoded;
// "/index.html%00" would name a real file if it were cut at the NUL; "/dir-out/secret.txt" has no
// forbidden segment and is stopped only by comparing real paths.
TEST_F(StaticTest, NeverLeavesTheRoot) {
  for (const std::string& target : kEscapes) {
    // A new connection for each path, so that the outcome of one cannot affect the next.
    auto conn = Connection::Open(server_.port());
    ASSERT_TRUE(conn);
    // Raw bytes, so that no client tidies the path on the way.
    ASSERT_TRUE(conn->Write("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto r = conn->Read();
    ASSERT_TRUE(r) << target << ": " << r.error().Text();
    // Even a malformed escape such as "/%zz" ends as not found, because the static step passes it
    // on and no route matches.
    EXPECT_EQ(r.value().status, 404) << target;
    // These two texts come from the files outside the root, so a leak would show up in the body
    // whichever file it came from.
    EXPECT_EQ(r->body.find("outside the root"), std::string::npos) << target;
    EXPECT_EQ(r->body.find("sharing the root"), std::string::npos) << target;
  }
}

// The size of what the middleware would serve, by the same rules, and nothing else.
TEST_F(StaticTest, FileSizesOfWhatWouldBeServed) {
  const std::string root = root_.string();
  EXPECT_EQ(StaticFileSize(root, "/css/site.css"), 6u);
  EXPECT_EQ(StaticFileSize(root, "/img/a%20b.png"), 3u);
  // "docs index" has 10 characters; the size is that of the index file, not of the folder.
  EXPECT_EQ(StaticFileSize(root, "/docs"), 10u);  // its index.html
  // The size of the link's target, since stat follows links.
  EXPECT_EQ(StaticFileSize(root, "/link-in.css"), 6u);
  EXPECT_EQ(StaticFileSize(root, "/missing.png"), std::nullopt);
  // The folder exists but has no index.html, so there is nothing to serve.
  EXPECT_EQ(StaticFileSize(root, "/empty"), std::nullopt);
  for (const std::string& target : kEscapes) {
    EXPECT_EQ(StaticFileSize(root, target), std::nullopt) << target;
  }
}

TEST_F(StaticTest, CachesContentsForTheLifetime) {
  // Loads the file at time 0, before it is changed on disk.
  EXPECT_EQ(server_.Get("/css/site.css").body, "body{}");
  WriteFile(root_ / "css" / "site.css", "changed{}");
  // Not requested until 10 s, so no remembered miss can hide it then.
  WriteFile(root_ / "new.txt", "new");
  // At 9 s the entry is younger than the default lifetime of 10,000 ms, so the old text is
  // expected.
  now_ = now_.load() + std::chrono::seconds(9);
  EXPECT_EQ(server_.Get("/css/site.css").body, "body{}");  // still the cached copy
  now_ = now_.load() + std::chrono::seconds(1);
  EXPECT_EQ(server_.Get("/css/site.css").body, "changed{}");  // 10 s after loading
  EXPECT_EQ(server_.Get("/new.txt").body, "new");
  fs::remove(root_ / "new.txt");
  // Loaded at 10 s by the request before, so the deleted file is still answered from memory.
  EXPECT_EQ(server_.Get("/new.txt").body, "new");
  // Now 20 s, exactly one lifetime after that load; the entry has expired and the new lookup finds
  // no file.
  now_ = now_.load() + std::chrono::seconds(10);
  EXPECT_EQ(server_.Get("/new.txt").status, 404);
}

TEST_F(StaticTest, LastModifiedAndIfModifiedSince) {
  // The file was last changed at RFC 9110's example instant; the dates are known answers.
  fs::last_write_time(
      root_ / "css" / "site.css",
      std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{784111777}}));
  // The time must be set before this first request, because the cached entry keeps the date it was
  // loaded with.
  auto r = server_.Get("/css/site.css");
  EXPECT_EQ(r.Header("Last-Modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
  struct Case {
    std::string since;
    int status;
    std::string body;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 304, ""},
      {"Sun, 06 Nov 1994 09:49:37 GMT", 304, ""},
      {"Sun, 06 Nov 1994 08:49:36 GMT", 200, "body{}"},
      {"yesterday", 200, "body{}"},
  };
  for (const Case& c : cases) {
    auto got = server_.Get("/css/site.css", {{"If-Modified-Since", c.since}});
    EXPECT_EQ(got.status, c.status) << c.since;
    EXPECT_EQ(got.body, c.body) << c.since;
    // The second step would have added this header, so its absence shows that the static step did
    // not call Next, for a 304 as well as a 200.
    EXPECT_FALSE(got.HasHeader("X-Seen-Status")) << "a found file ends the request";
  }
}

TEST_F(StaticTest, ETagIfNoneMatchAndCacheControl) {
  const auto plain = server_.Get("/css/site.css");
  const std::string etag = plain.Header("ETag");
  EXPECT_EQ(etag, ETagOf("body{}"));
  EXPECT_EQ(plain.Header("Cache-Control"), "no-cache");
  const auto versioned = server_.Get("/css/site.css?v=7");
  EXPECT_EQ(versioned.Header("Cache-Control"), "public, max-age=31536000, immutable");
  // The tag depends on the contents alone, so the query does not change it.
  EXPECT_EQ(versioned.Header("ETag"), etag);
  // An empty value counts as no version, so the long-lived header is not sent.
  EXPECT_EQ(server_.Get("/css/site.css?v=").Header("Cache-Control"), "no-cache");
  // Files are never compressed and vary with nothing.
  const auto asked = server_.Get("/css/site.css", {{"Accept-Encoding", "br, gzip"}});
  EXPECT_EQ(asked.body, "body{}");
  EXPECT_FALSE(asked.HasHeader("Content-Encoding"));
  EXPECT_FALSE(asked.HasHeader("Vary"));

  // An hour ahead of now and so later than the file's time: used alone, this date would give a
  // 304.
  const std::string later = FormatHTTPDate(std::time(nullptr) + 3600);
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  } cases[] = {
      {{{"If-None-Match", etag}}, 304},
      {{{"If-None-Match", "W/" + etag}}, 304},
      {{{"If-None-Match", "\"other\", " + etag}}, 304},
      {{{"If-None-Match", "\"other\""}}, 200},
      // If-None-Match decides when present: a matching date does not make up for another tag.
      {{{"If-None-Match", "\"other\""}, {"If-Modified-Since", later}}, 200},
      {{{"If-None-Match", etag}, {"If-Modified-Since", "yesterday"}}, 304},
  };
  for (const Case& c : cases) {
    // Names the failing case by the value of its first header, so each case needs at least one.
    SCOPED_TRACE(c.headers.front().second);
    auto got = server_.Get("/css/site.css?v=7", c.headers);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.body, c.status == 304 ? "" : "body{}");
    // The tag and Cache-Control are expected on the 304 answers too, not only with a body.
    EXPECT_EQ(got.Header("ETag"), etag);
    EXPECT_EQ(got.Header("Cache-Control"), "public, max-age=31536000, immutable");
  }
}

// Covers an extension in capitals, one that begins with another known extension (".woff"), and a
// dot that belongs to the folder name.
TEST(ContentType, ByExtension) {
  EXPECT_EQ(ContentTypeFor("a/b.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("x.woff2"), "font/woff2");
  EXPECT_EQ(ContentTypeFor("dir.d/file"), "application/octet-stream");
}

}  // namespace
}  // namespace platform::http
