// Old addresses through the real server: when an article's or a tag's URL changes in the
// administration, the old address answers 301 to the address of now (a chain of changes in
// one step, the query kept), a new article or tag that takes an old address wins over the
// redirect, and an old address of an article no reader may see, or of one deleted, is a
// missing page.

#include <string>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

class WebOldURLs : public ResetSiteTest<WebOldURLs> {
 public:
  static SiteOptions Options() { return {}; }

 protected:
  // The article's editor form: published, the given URL, or a draft.
  Response SaveArticle(std::int64_t id, const std::string& url, bool active = true) {
    std::vector<std::pair<std::string, std::string>> fields = {
        {"title", "Переезжающая"}, {"url", url},
        {"format", "html"},        {"text", "<p>Текст</p>"},
        {"image", "/img/a.png"},   {"publish_time", "2026-12-01T12:00:00Z"}};
    if (active) fields.emplace_back("is_active", "on");
    const std::string path =
        id == 0 ? "/admin/article/add" : "/admin/article/edit/" + std::to_string(id);
    return site().AdminPost(path, EncodeForm(fields));
  }
  Response SaveTag(std::int64_t id, const std::string& url) {
    const std::string path = id == 0 ? "/admin/tag/add" : "/admin/tag/edit/" + std::to_string(id);
    return site().AdminPost(path, EncodeForm({{"tag", "Тег " + url}, {"url", url}}));
  }
};

// What a GET of `target` answers: the status and, for a redirect, where to.
std::string Answer(Site& site, const std::string& target) {
  const Response r = site.Get(target);
  return std::to_string(r.status) +
         (r.status == 301 ? " " + std::string(r.Header("Location")) : "");
}

TEST_F(WebOldURLs, AnArticlesOldAddressesLeadToItsAddressOfNow) {
  const auto id = site().InsertArticle({.url = "first", .title = "Переезжающая"});
  ASSERT_EQ(SaveArticle(id, "second").status, 302);
  ASSERT_EQ(SaveArticle(id, "third").status, 302);
  const std::string now = "/article/third";
  EXPECT_EQ(Answer(site(), "/article/first"), "301 " + now);
  EXPECT_EQ(Answer(site(), "/article/second"), "301 " + now);
  // The query goes along as it was sent.
  EXPECT_EQ(Answer(site(), "/article/second?utm_source=feed&q=%D0%B4%D0%B0"),
            "301 " + now + "?utm_source=feed&q=%D0%B4%D0%B0");
  EXPECT_EQ(Answer(site(), now), "200");
  EXPECT_EQ(Answer(site(), "/article/never-was"), "404");

  // A new article under an old address is that address's page from then on.
  const Response taken = SaveArticle(0, "second");
  ASSERT_EQ(taken.status, 302) << taken.body;
  EXPECT_EQ(Answer(site(), "/article/second"), "200");
  EXPECT_EQ(Answer(site(), "/article/first"), "301 " + now);

  // Unpublished, the article's old addresses lead nowhere (its new one is no reader's yet).
  ASSERT_EQ(SaveArticle(id, "third", false).status, 302);
  EXPECT_EQ(Answer(site(), "/article/first"), "404");
  ASSERT_EQ(SaveArticle(id, "third").status, 302);
  EXPECT_EQ(Answer(site(), "/article/first"), "301 " + now);

  // Deleted, it takes its old addresses along.
  ASSERT_EQ(site().AdminPost("/admin/article/delete/" + std::to_string(id), "").status, 302);
  EXPECT_EQ(Answer(site(), "/article/first"), "404");
}

TEST_F(WebOldURLs, ATagsOldAddressesLeadToItsAddressOfNow) {
  const auto id = site().InsertTag("cpp", "C++");
  ASSERT_EQ(SaveTag(id, "c-plus-plus").status, 302);
  ASSERT_EQ(SaveTag(id, "cxx").status, 302);
  EXPECT_EQ(Answer(site(), "/tag/cpp"), "301 /tag/cxx");
  EXPECT_EQ(Answer(site(), "/tag/c-plus-plus?page=2"), "301 /tag/cxx?page=2");
  EXPECT_EQ(Answer(site(), "/tag/cxx"), "200");
  EXPECT_EQ(Answer(site(), "/tag/cpp/rss.xml"), "301 /tag/cxx/rss.xml");  // its feed too

  ASSERT_EQ(SaveTag(0, "cpp").status, 302);
  EXPECT_EQ(Answer(site(), "/tag/cpp"), "200");
  EXPECT_EQ(Answer(site(), "/tag/c-plus-plus"), "301 /tag/cxx");
}

}  // namespace
}  // namespace blog::tests::webapp
