// /search through the real server and PostgreSQL's Russian full-text search.

#include <string>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

namespace json = boost::json;

class WebSearch : public SharedSiteTest<WebSearch> {
 public:
  static SiteOptions Options() { return {.templates_dir = ProbeTemplates()}; }

 protected:
  void SetUp() override {
    SharedSiteTest::SetUp();
    if (HasFatalFailure()) return;
    site().Reset();
  }
  json::object Search(const std::string& q) {
    const Response r = site().Get("/search?q=" + q);
    EXPECT_EQ(r.status, 200);
    return RenderMap(r);
  }
  std::size_t SearchStatements() {
    std::size_t n = 0;
    for (const auto& s : site().Statements()) n += Contains(s.text, "websearch_to_tsquery");
    return n;
  }
};

std::vector<std::string> URLs(const json::value& results) {
  std::vector<std::string> out;
  for (const auto& r : results.as_array()) out.push_back(Text(r.at("URL")));
  return out;
}

TEST_F(WebSearch, FindsWordFormsBestFirstPublishedOnly) {
  // "шагах" is a form of "шаг": the Russian stemmer finds them all. The title weighs most,
  // then the preview, then the body; neither the draft nor the article still to come is found.
  site().InsertArticle(
      {.url = "body", .title = "Про другое", .text = "<p>Идём малыми шагами.</p>"});
  site().InsertArticle({.url = "title", .title = "Шаги навстречу", .text = "<p>Текст</p>"});
  site().InsertArticle(
      {.url = "preview", .title = "Заметка", .text = "<p>Текст</p>", .preview_text = "О шаге"});
  site().InsertArticle({.url = "draft", .title = "Шаг в черновике", .active = false});
  site().Schedule(site().InsertArticle({.url = "coming", .title = "Шаг в будущем"}));
  site().InsertArticle({.url = "none", .title = "Совсем не то", .text = "<p>Кэш страниц</p>"});

  json::object map = Search("%D1%88%D0%B0%D0%B3%D0%B0%D1%85");  // шагах
  EXPECT_EQ(Text(map["query"]), "шагах");
  EXPECT_EQ(Text(map["message"]), "");
  EXPECT_EQ(URLs(map["results"]), (std::vector<std::string>{"title", "preview", "body"}));
  const json::object& hit = map["results"].as_array()[2].as_object();
  EXPECT_EQ(Text(hit.at("Title")), "Про другое");
  EXPECT_EQ(Text(hit.at("PublishTime")), "1 декабря 2026");
  // The fragment is the body's text without its tags, the matches marked.
  EXPECT_TRUE(Text(hit.at("Fragment")).starts_with("Идём малыми <mark>шагами</mark>"))
      << Text(hit.at("Fragment"));
  EXPECT_EQ(Text(map["head"].at("Title")),
            "Поиск: шагах — " + std::string("Кворвейл — заметки программиста"));
}

// Whatever the text holds, only our marks are markup in the fragment.
TEST_F(WebSearch, FragmentsAreEscapedExceptTheMarks) {
  site().InsertArticle({.url = "a",
                        .title = "Сравнение",
                        .text = "<p>если a &lt; b и \x02x\x03 &amp; \"кавычки\" — сравнение</p>"
                                "<script>alert(1)</script>"});
  json::object map = Search("%D1%81%D1%80%D0%B0%D0%B2%D0%BD%D0%B5%D0%BD%D0%B8%D0%B5");
  ASSERT_EQ(map["results"].as_array().size(), 1u);
  const std::string fragment = Text(map["results"].as_array()[0].at("Fragment"));
  EXPECT_FALSE(Contains(fragment, "<script")) << fragment;
  EXPECT_FALSE(Contains(fragment, "\x02")) << fragment;
  EXPECT_TRUE(Contains(fragment, "<mark>сравнение</mark>")) << fragment;
  EXPECT_TRUE(Contains(fragment, "&#34;кавычки&#34;")) << fragment;
  EXPECT_TRUE(Contains(fragment, "&amp;lt;")) << "entities of the source stay text: " << fragment;
  std::string stripped = fragment;
  for (const std::string mark : {"<mark>", "</mark>"}) {
    for (std::size_t at; (at = stripped.find(mark)) != std::string::npos;)
      stripped.erase(at, mark.size());
  }
  EXPECT_EQ(stripped.find('<'), std::string::npos) << fragment;
}

TEST_F(WebSearch, EmptyOrTooLongQueriesShowAMessageAndAskNothing) {
  site().InsertArticle({.url = "a", .title = "Слово"});
  const std::string long_query(201, 'a');
  const std::string russian_200 = [] {
    std::string q;
    for (int i = 0; i < 100; ++i) q += "%D1%8F%20";  // "я " a hundred times: 200 characters
    return q;
  }();
  struct Case {
    std::string q, message;
  };
  const std::string too_long = "Запрос слишком длинный: не больше 200 символов.";
  const Case cases[] = {
      {"", "Введите слова, которые нужно найти."},
      {"%20%20", "Введите слова, которые нужно найти."},
      {long_query, too_long},
      {long_query + "&x=1", too_long},
      // 200 characters (400 bytes) is still a query, one that finds nothing ("я" is a word
      // the search leaves out).
      {russian_200, "Ничего не нашлось. Попробуйте другие слова."},
  };
  const std::size_t before = SearchStatements();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q.substr(0, 20));
    json::object map = Search(c.q);
    EXPECT_EQ(Text(map["message"]), c.message);
    EXPECT_EQ(map["results"], json::value(json::array{}));
  }
  EXPECT_EQ(SearchStatements(), before + 1) << "only the 200-character query reached the database";
  EXPECT_EQ(site().Get("/search").status, 200);
  // Syntax a reader may type never becomes an error.
  for (const std::string q :
       {"%22", "-", "or", "%27%3B%20DROP%20TABLE%20article%3B--", "%26%7C!()"}) {
    SCOPED_TRACE(q);
    EXPECT_EQ(site().Get("/search?q=" + q).status, 200);
  }
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM article"), "1");
}

TEST_F(WebSearch, AtMostFiftyResultsAndNeverCached) {
  site().Exec(
      "INSERT INTO article (url, publish_time, title, text, is_active) SELECT 'n' || n, "
      "'2026-01-01'::timestamptz + n * interval '1 hour', 'Статья ' || n, '<p>общий текст</p>', "
      "true FROM generate_series(1, 60) AS n");
  const std::size_t before = SearchStatements();
  json::object map = Search("%D1%82%D0%B5%D0%BA%D1%81%D1%82");  // текст
  EXPECT_EQ(map["results"].as_array().size(), 50u);
  Search("%D1%82%D0%B5%D0%BA%D1%81%D1%82");
  EXPECT_EQ(SearchStatements(), before + 2) << "every search asks the database";
}

}  // namespace
}  // namespace blog::tests::webapp
