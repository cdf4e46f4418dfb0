// No spelling of a path reaches a route without the middleware of its group: every route of
// the administration, written in every way a client can write it, is refused without
// credentials. And the request-target forms the server accepts.

#include <functional>
#include <string>
#include <vector>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

class WebGuardPaths : public ResetSiteTest<WebGuardPaths> {
 public:
  static SiteOptions Options() { return {}; }

 protected:
  void SetUp() override {
    ResetSiteTest::SetUp();
    if (HasFatalFailure()) return;
    article_ = std::to_string(site().InsertArticle({.url = "hello", .title = "Привет"}));
    tag_ = std::to_string(site().InsertTag("news", "Новости"));
    site().Link(std::stoll(article_), std::stoll(tag_));
  }

  std::string article_, tag_;
};

struct Spelling {
  std::string name;
  std::function<std::string(const std::string&)> spell;  // "/admin/tag" -> target as sent
};

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

const std::vector<Spelling>& Spellings() {
  static const std::vector<Spelling> spellings = {
      {"as registered", [](const std::string& p) { return p; }},
      {"capitals", [](const std::string& p) { return Upper(p); }},
      {"first letter capital", [](const std::string& p) { return "/A" + p.substr(2); }},
      {"trailing slash", [](const std::string& p) { return p + "/"; }},
      {"no leading slash", [](const std::string& p) { return p.substr(1); }},
      {"no leading slash, capitals", [](const std::string& p) { return Upper(p.substr(1)); }},
      {"no leading slash, query", [](const std::string& p) { return p.substr(1) + "?x=1"; }},
      {"no leading slash, trailing slash", [](const std::string& p) { return p.substr(1) + "/"; }},
      {"parameter ;x", [](const std::string& p) { return p + ";x"; }},
      {"parameter ;x on the prefix", [](const std::string& p) { return "/admin;x" + p.substr(6); }},
      {"%2f after the prefix",
       [](const std::string& p) {
         return "/admin%2f" + (p.size() > 7 ? p.substr(7) : std::string());
       }},
      {"%2F for the first slash", [](const std::string& p) { return "%2F" + p.substr(1); }},
      {"double leading slash", [](const std::string& p) { return "/" + p; }},
      {"double slash after the prefix",
       [](const std::string& p) { return "/admin/" + p.substr(6); }},
      {"dot segment in front", [](const std::string& p) { return "/." + p; }},
      {"dot segment after the prefix",
       [](const std::string& p) { return "/admin/." + p.substr(6); }},
      {"query", [](const std::string& p) { return p + "?x=1"; }},
      {"absolute form", [](const std::string& p) { return "http://127.0.0.1" + p; }},
      {"absolute form, capitals",
       [](const std::string& p) { return "HTTP://127.0.0.1" + Upper(p); }},
      {"absolute form, port", [](const std::string& p) { return "http://127.0.0.1:80" + p + "/"; }},
      {"backslash", [](const std::string& p) { return "\\" + p.substr(1); }},
      {"fragment", [](const std::string& p) { return p + "#x"; }},
  };
  return spellings;
}

// Without credentials: 401 from the guard, 400 for a target the server does not accept, or
// the not-found page when no route matches; never a handler's answer, never a write.
TEST_F(WebGuardPaths, NoSpellingOfAnAdminRoutePassesWithoutCredentials) {
  const std::vector<std::string> routes = {
      "/admin",
      "/admin/article/add",
      "/admin/article/edit/" + article_,
      "/admin/article/delete/" + article_,
      "/admin/tag",
      "/admin/tag/add",
      "/admin/tag/edit/" + tag_,
      "/admin/tag/delete/" + tag_,
  };
  const std::string form =
      "title=x&url=spelled&text=x&image=&publish_time=2026-12-01T12:00&is_active=on&tag=spelled";
  const Headers form_type = {{"Content-Type", "application/x-www-form-urlencoded"}};
  for (const std::string& route : routes) {
    // The route itself answers the owner, so a refusal below is the guard's.
    const Response owner = site().Owner("GET", route);
    EXPECT_EQ(owner.status, 200) << route;
    for (const Spelling& spelling : Spellings()) {
      const std::string target = spelling.spell(route);
      for (const std::string method : {"GET", "POST"}) {
        SCOPED_TRACE(method + " " + target + " (" + spelling.name + ")");
        const Response r = method == "GET" ? site().Send(method, target)
                                           : site().Send(method, target, form_type, form);
        EXPECT_TRUE(r.status == 400 || r.status == 401 || r.status == 404) << r.status << "\n"
                                                                           << r.body;
        if (r.status == 404) {
          EXPECT_TRUE(IsNotFoundPage(r)) << r.body;
        }
        if (r.status == 401) {
          EXPECT_EQ(r.body, "Unauthorized");
        }
      }
    }
  }
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM article"), "1");
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM tag"), "1");
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM article_tag"), "1");
}

// The owner reaches the same routes through the spellings that name them.
TEST_F(WebGuardPaths, TheOwnerReachesARouteThroughEverySpellingThatNamesIt) {
  const std::string edit = "/admin/tag/edit/" + tag_;
  const std::vector<std::string> targets = {
      edit,
      Upper(edit),
      edit + "/",
      edit + "?x=1",
      "http://127.0.0.1" + edit,
      "HTTP://LOCALHOST:1" + edit,
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const Response r = site().Owner("GET", target);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(Contains(r.body, "Новости")) << r.body;
  }
}

// Origin form, absolute form (its host replaces Host) and "*" for OPTIONS only; anything else
// is a 400.
TEST_F(WebGuardPaths, RequestTargetForms) {
  struct Case {
    std::string method, target;
    int status;
  };
  const Case cases[] = {
      {"GET", "/", 200},
      {"GET", "http://127.0.0.1/", 200},
      {"GET", "http://127.0.0.1", 200},
      {"GET", "http://127.0.0.1?x=1", 200},
      {"GET", "https://example.org:8443/article/hello", 200},
      {"OPTIONS", "*", 204},
      {"GET", "*", 400},
      {"POST", "*", 400},
      {"GET", "article/hello", 400},
      {"GET", "?x=1", 400},
      {"CONNECT", "127.0.0.1:443", 400},
      {"GET", "127.0.0.1:443", 400},
      {"GET", "ftp://127.0.0.1/", 400},
      {"GET", "http:///", 400},
      {"GET", "http://user@127.0.0.1/", 400},
      {"GET", "http://user:pw@127.0.0.1/admin", 400},
      {"GET", "//127.0.0.1/", 404},  // origin form: a path whose first segment is empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const Response r = site().Send(c.method, c.target);
    EXPECT_EQ(r.status, c.status) << r.body;
  }
}

}  // namespace
}  // namespace blog::tests::webapp
