// Template folders with pieces missing or broken: a page without its template shows the
// error page, an error without the "error" template ends in the plain 500 answer, and a file
// that fails to load is logged while the files loaded before it keep working.

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

namespace fs = std::filesystem;

// A copy of the probe templates, without `missing` and with `extra` files added.
class TemplatesDir {
 public:
  TemplatesDir(const std::vector<std::string>& missing,
               const std::vector<std::pair<std::string, std::string>>& extra) {
    char pattern[] = "/tmp/quorvale-templates.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    path_ = pattern;
    fs::copy(ProbeTemplates(), path_, fs::copy_options::recursive);
    for (const auto& name : missing) fs::remove(path_ / name);
    for (const auto& [name, text] : extra) std::ofstream(path_ / name) << text;
  }
  ~TemplatesDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// No tag page template; "zz_broken.html" fails to load after every probe template.
class WebTemplatesPartlyMissing : public SharedSiteTest<WebTemplatesPartlyMissing> {
 public:
  static SiteOptions Options() { return {.templates_dir = dir_.Path()}; }

 private:
  inline static TemplatesDir dir_{{"tag.html"}, {{"zz_broken.html", "<p>{{.unclosed</p>"}}};
};

TEST_F(WebTemplatesPartlyMissing, ALoadFailureIsLoggedAndStartUpGoesOn) {
  const std::string log = site().ServerLog();
  EXPECT_TRUE(Contains(log, "[Warning]: failed to load views: ")) << log;
  EXPECT_TRUE(Contains(log, "zz_broken")) << log;
  // The files before the broken one work.
  const Response r = site().Get("/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(Text(RenderMap(r)["pageTitle"]), "Список статей");
}

// A template that calls itself where every call starts in a new context (one brace deeper in
// a script's ${...} each time) is refused at load with the nesting limit, like any template
// nested too deeply, and start-up goes on with the others.
class WebTemplatesCallingThemselves : public SharedSiteTest<WebTemplatesCallingThemselves> {
 public:
  static SiteOptions Options() { return {.templates_dir = dir_.Path()}; }

 private:
  inline static TemplatesDir dir_{
      {},
      {{"zz_script.html", "<script>var a = `${ {{template \"zz_brace\"}} }`;</script>"},
       {"zz_brace.html", "{ {{template \"zz_brace\"}} }"}}};
};

TEST_F(WebTemplatesCallingThemselves, AreRefusedAtLoadAndTheRestServes) {
  const std::string log = site().ServerLog();
  EXPECT_TRUE(Contains(log, "[Warning]: failed to load views: ")) << log;
  EXPECT_TRUE(Contains(log, "template calls nested deeper than 100 levels")) << log;
  const Response r = site().Get("/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(Text(RenderMap(r)["pageTitle"]), "Список статей");
}

TEST_F(WebTemplatesPartlyMissing, APageWithoutItsTemplateShowsTheErrorPage) {
  site().InsertTag("news", "Новости");
  const Response r = site().Get("/tag/news");
  EXPECT_EQ(r.status, 500);
  boost::json::object map = RenderMap(r);
  EXPECT_EQ(map["code"], boost::json::value(500));
  EXPECT_EQ(Text(map["pageTitle"]), "Внутренняя ошибка");

  // The map was stored before the render failed: with the tag gone from the database, the
  // next request still renders the stored map (and fails the same way) instead of a 404.
  site().Exec("DELETE FROM tag WHERE url = 'news'");
  const std::size_t statements = site().StatementCount();
  EXPECT_EQ(site().Get("/tag/news").status, 500);
  EXPECT_EQ(site().StatementCount(), statements);
}

class WebTemplatesWithoutErrorPage : public SharedSiteTest<WebTemplatesWithoutErrorPage> {
 public:
  static SiteOptions Options() { return {.templates_dir = dir_.Path()}; }

 private:
  inline static TemplatesDir dir_{{"error.html"}, {}};
};

TEST_F(WebTemplatesWithoutErrorPage, ErrorsEndInThePlainAnswer) {
  for (const std::string target : {"/no/such/page", "/api/thing", "/tag/missing"}) {
    SCOPED_TRACE(target);
    const Response r = site().Get(target);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "Internal Server Error");
  }
  // Pages that do not fail are unaffected.
  EXPECT_EQ(site().Get("/").status, 200);
}

// Without the layout no page renders, the error page neither.
class WebTemplatesWithoutLayout : public SharedSiteTest<WebTemplatesWithoutLayout> {
 public:
  static SiteOptions Options() { return {.templates_dir = dir_.Path()}; }

 private:
  inline static TemplatesDir dir_{{"_layout.html"}, {}};
};

TEST_F(WebTemplatesWithoutLayout, EveryPageEndsInThePlainAnswer) {
  for (const std::string target : {"/", "/no/such/page"}) {
    SCOPED_TRACE(target);
    const Response r = site().Get(target);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "Internal Server Error");
  }
}

}  // namespace
}  // namespace blog::tests::webapp
