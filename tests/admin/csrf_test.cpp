// Cross-site requests to the administration area are refused before they change anything.

#include <string>

#include "tests/admin/admin_fixture.h"

namespace blog::tests::admin {
namespace {

using CrossSite = AdminTest;

TEST_F(CrossSite, WritesFromAnotherSiteAreRefused) {
  const auto a = InsertArticle("target", "Цель");
  const auto t = InsertTag("go", "Go");
  // The server's own address as a browser would name it. Each case sends it as Host, so what
  // causes the refusal is the other header.
  const std::string host = "127.0.0.1:" + std::to_string(Port());
  struct Case {
    std::string name;
    Headers headers;
  };
  // One header is enough for a refusal. The third case has the right machine and differs only in
  // its port, since an origin includes the port; "null" is what browsers send when they hide the
  // origin.
  const Case cases[] = {
      {"Sec-Fetch-Site cross-site", {{"Host", host}, {"Sec-Fetch-Site", "cross-site"}}},
      {"foreign Origin", {{"Host", host}, {"Origin", "http://evil.example"}}},
      {"Origin on another port",
       {{"Host", host}, {"Origin", "http://127.0.0.1:" + std::to_string(Port() + 1)}}},
      {"opaque Origin", {{"Host", host}, {"Origin", "null"}}},
  };
  MarkLog();
  // Each case tries three writes: a deletion, an edit and an addition.
  for (const auto& c : cases) {
    auto del = Send("POST", "/admin/article/delete/" + std::to_string(a), "", c.headers);
    EXPECT_TRUE(IsInternalErrorPage(del, 403)) << c.name;
    // A successful deletion redirects to the list, so the Location must be empty here.
    EXPECT_EQ(del.Header("Location"), "") << c.name;
    auto edit =
        Post("/admin/tag/edit/" + std::to_string(t), {{"tag", "Взломан"}, {"url", "x"}}, c.headers);
    EXPECT_TRUE(IsInternalErrorPage(edit, 403)) << c.name;
    auto add = Post("/admin/article/add", ValidArticle("planted"), c.headers);
    EXPECT_TRUE(IsInternalErrorPage(add, 403)) << c.name;
  }
  // Refused before any handler ran: not a statement reached the database.
  EXPECT_TRUE(Statements().empty());
  EXPECT_EQ(Scalar("SELECT count(*) FROM article"), "1");
  EXPECT_EQ(Scalar("SELECT tag FROM tag"), "Go");
  // A refusal is no internal error: nothing is logged.
  EXPECT_FALSE(Contains(ServerLog(), "cross-site")) << ServerLog();
}

// Three requests that must pass: a read marked as cross-site, a write whose Origin agrees with its
// Host, and a write with neither Origin nor Sec-Fetch-Site, as a command-line client sends it.
TEST_F(CrossSite, SameSiteAndHeaderlessWritesAndCrossSiteReadsPass) {
  const auto t = InsertTag("go", "Go");
  const std::string host = "127.0.0.1:" + std::to_string(Port());
  const std::string path = "/admin/tag/edit/" + std::to_string(t);

  auto cross_read = Send("GET", path, "", {{"Sec-Fetch-Site", "cross-site"}});
  EXPECT_EQ(cross_read.status, 200);
  EXPECT_EQ(InputValue(cross_read.body, "tag"), "Go");

  auto same =
      Post(path, {{"tag", "Go 1"}, {"url", "go"}},
           {{"Host", host}, {"Origin", "http://" + host}, {"Sec-Fetch-Site", "same-origin"}});
  EXPECT_EQ(same.status, 302) << same.body;
  // Each write uses its own tag name, so the stored value shows which of the two was saved last.
  EXPECT_EQ(Scalar("SELECT tag FROM tag"), "Go 1");

  auto script = Post(path, {{"tag", "Go 2"}, {"url", "go"}});
  EXPECT_EQ(script.status, 302) << script.body;
  EXPECT_EQ(Scalar("SELECT tag FROM tag"), "Go 2");
}

}  // namespace
}  // namespace blog::tests::admin
