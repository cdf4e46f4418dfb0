// /search through the real server and PostgreSQL's Russian full-text search: what is found and
// in which order, the true count and the pages, the prefix of the last word, the marks, the
// excerpts, and the bounds (words, time, searches at once, kept answers).

#include <future>
#include <string>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

namespace json = boost::json;

std::string Encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Keeps the order of the results, so that comparing the list also checks the ranking.
std::vector<std::string> URLs(const json::value& results) {
  std::vector<std::string> out;
  for (const auto& r : results.as_array()) out.push_back(Text(r.at("URL")));
  return out;
}

// The statements of a search (the one that matches; not the settings of its transaction).
std::size_t SearchStatements(Site& site) {
  std::size_t n = 0;
  for (const auto& s : site.Statements()) n += Contains(s.text, "to_tsquery('russian', $1)");
  return n;
}

class WebSearch : public ResetSiteTest<WebSearch> {
 public:
  static SiteOptions Options() { return {.templates_dir = ProbeTemplates()}; }

 protected:
  json::object Search(std::string_view q, std::string_view more = "") {
    const Response r = site().Get("/search?q=" + Encoded(q) + std::string(more));
    EXPECT_EQ(r.status, 200) << q;
    return RenderMap(r);
  }
};

TEST_F(WebSearch, FindsWordFormsBestFirstPublishedOnly) {
  // "шагах" is a form of "шаг": the Russian stemmer finds them all. The title weighs most,
  // then the preview; the body's matches follow, newest first; neither the draft nor the
  // article still to come is found.
  site().InsertArticle(
      {.url = "body", .title = "Про другое", .text = "<p>Идём малыми шагами.</p>"});
  site().InsertArticle({.url = "title", .title = "Шаги навстречу", .text = "<p>Текст</p>"});
  site().InsertArticle(
      {.url = "preview", .title = "Заметка", .text = "<p>Текст</p>", .preview_text = "О шаге"});
  site().InsertArticle({.url = "draft", .title = "Шаг в черновике", .active = false});
  site().Schedule(site().InsertArticle({.url = "coming", .title = "Шаг в будущем"}));
  site().InsertArticle({.url = "none", .title = "Совсем не то", .text = "<p>Кэш страниц</p>"});

  json::object map = Search("шагах");
  EXPECT_EQ(Text(map["query"]), "шагах");
  EXPECT_EQ(Text(map["message"]), "");
  EXPECT_EQ(Text(map["note"]), "");
  EXPECT_EQ(map["total"], json::value(3));
  EXPECT_EQ(URLs(map["results"]), (std::vector<std::string>{"title", "preview", "body"}));
  const json::object& hit = map["results"].as_array()[2].as_object();
  EXPECT_EQ(Text(hit.at("Title")), "Про другое");
  EXPECT_EQ(Text(hit.at("PublishTime")), "1 декабря 2026");
  EXPECT_EQ(Text(hit.at("Fragment")), "Идём малыми <mark>шагами</mark>.");
  EXPECT_EQ(Text(map["results"].as_array()[0].at("TitleHTML")), "<mark>Шаги</mark> навстречу");
  EXPECT_EQ(Text(map["head"].at("Title")),
            "Поиск: шагах — " + std::string("Кворвейл — заметки программиста"));
}

TEST_F(WebSearch, TheLastWordIsAPrefix) {
  site().InsertArticle(
      {.url = "coro", .title = "Про асинхронность", .text = "<p>Корутины на сервере блога.</p>"});
  struct Case {
    std::string q;
    std::vector<std::string> urls;
  };
  const Case cases[] = {
      {"корут", {"coro"}},
      {"корутинами", {"coro"}},
      {"сервере корут", {"coro"}},
      // Only the last word: "корут" before another word is a word of its own.
      {"корут сервере", {}},
      // Two letters are too few to stand for a beginning; a negated or quoted word is whole.
      {"ко", {}},
      {"блога -корут", {"coro"}},
      {"\"корут\"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q);
    EXPECT_EQ(URLs(Search(c.q)["results"]), c.urls);
  }
}

TEST_F(WebSearch, TitlesMarkedAndExcerptsOfWholeSentencesWithoutMarkup) {
  site().InsertArticle({.url = "a",
                        .title = "Кэш <страниц> & ответов",
                        .text =
                            "<h2>Введение</h2><p>Длинное вступление без нужного слова. "
                            "Здесь про кэш страниц. Дальше другое.</p>"
                            "<script>var кэш = '<p>';</script><style>.кэш { color: red }</style>"
                            "<!-- кэш в комментарии --><p>Если a &lt; b &amp;&amp; c, "
                            "кэш пуст.</p>"});
  json::object map = Search("кэш");
  ASSERT_EQ(map["results"].as_array().size(), 1u);
  const json::object& hit = map["results"].as_array()[0].as_object();
  // The title: escaped, the word found marked.
  EXPECT_EQ(Text(hit.at("TitleHTML")), "<mark>Кэш</mark> &lt;страниц&gt; &amp; ответов");
  EXPECT_EQ(Text(hit.at("Title")), "Кэш <страниц> & ответов");
  // Two fragments, each whole sentences: the paragraph's sentence with the word and the one
  // after it, and the last paragraph, its references shown as the characters they stand for
  // (escaped once, as HTML). Nothing of the heading, the script, the style or the comment.
  EXPECT_EQ(Text(hit.at("Fragment")),
            "Здесь про <mark>кэш</mark> страниц. Дальше другое. … Если a &lt; b &amp;&amp; c, "
            "<mark>кэш</mark> пуст.");
}

// A body saved through the editor has an anchor link ("#") in each heading, for its page; an
// excerpt shows the heading's words without it.
TEST_F(WebSearch, ExcerptsShowHeadingsWithoutTheirAnchorLinks) {
  const Response saved =
      site().AdminPost("/admin/article/add", EncodeForm({{"title", "Заметка"},
                                                         {"url", "headed"},
                                                         {"format", "markdown"},
                                                         {"text", "## Дирижабли\n\nПро небо.\n"},
                                                         {"image", "/img/a.png"},
                                                         {"publish_time", "2026-12-01T12:00:00Z"},
                                                         {"is_active", "on"}}));
  ASSERT_EQ(saved.status, 302) << saved.body;
  ASSERT_TRUE(Contains(site().Scalar("SELECT text FROM article"), ">#</a></h2>"))
      << "the saved body has its anchor";
  json::object map = Search("дирижабли");
  ASSERT_EQ(map["results"].as_array().size(), 1u);
  const std::string fragment = Text(map["results"].as_array()[0].at("Fragment"));
  EXPECT_TRUE(Contains(fragment, "<mark>Дирижабли</mark>")) << fragment;
  EXPECT_FALSE(Contains(fragment, "#")) << fragment;
}

// Whatever the text holds, only our marks are markup in the excerpt.
TEST_F(WebSearch, FragmentsAreEscapedExceptTheMarks) {
  site().InsertArticle({.url = "a",
                        .title = "Сравнение",
                        .text = "<p>если a &lt; b и \x02x\x03 &amp; \"кавычки\" — сравнение "
                                "&lt;script&gt;alert(1)&lt;/script&gt;</p>"
                                "<script>alert(1)</script>"});
  json::object map = Search("сравнение");
  ASSERT_EQ(map["results"].as_array().size(), 1u);
  const std::string fragment = Text(map["results"].as_array()[0].at("Fragment"));
  EXPECT_FALSE(Contains(fragment, "<script")) << fragment;
  EXPECT_FALSE(Contains(fragment, "\x02")) << fragment;
  EXPECT_TRUE(Contains(fragment, "<mark>сравнение</mark>")) << fragment;
  EXPECT_TRUE(Contains(fragment, "&#34;кавычки&#34;")) << fragment;
  EXPECT_TRUE(Contains(fragment, "a &lt; b"))
      << "a reference is shown as its character: " << fragment;
  EXPECT_TRUE(Contains(fragment, "&lt;script&gt;alert(1)&lt;/script&gt;")) << fragment;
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
    for (int i = 0; i < 100; ++i) q += "я ";  // "я " a hundred times: 200 characters
    return q;
  }();
  struct Case {
    std::string q, message;
  };
  const std::string too_long = "Запрос слишком длинный: не больше 200 символов.";
  const Case cases[] = {
      {"", "Введите слова, которые нужно найти."},
      {"  ", "Введите слова, которые нужно найти."},
      {long_query, too_long},
      // 200 characters (400 bytes) is still a query, one that finds nothing ("я" is a word
      // the search leaves out).
      {russian_200, "Ничего не нашлось. Попробуйте другие слова."},
  };
  const std::size_t before = SearchStatements(site());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q.substr(0, 20));
    json::object map = Search(c.q);
    EXPECT_EQ(Text(map["message"]), c.message);
    EXPECT_EQ(map["results"], json::value(json::array{}));
    EXPECT_EQ(map["total"], json::value(0));
  }
  EXPECT_EQ(SearchStatements(site()), before + 1)
      << "only the 200-character query reached the database";
  EXPECT_EQ(site().Get("/search").status, 200);
  EXPECT_EQ(site().Get("/search?q=" + long_query + "&x=1").status, 200);
  // Syntax a reader may type never becomes an error; without a word nothing is asked.
  const std::size_t words = SearchStatements(site());
  for (const std::string q : {"\"", "-", "or", "&|!()", "«»—…"}) {
    SCOPED_TRACE(q);
    EXPECT_EQ(Text(Search(q)["message"]), "Ничего не нашлось. Попробуйте другие слова.");
  }
  EXPECT_EQ(SearchStatements(site()), words);
  EXPECT_EQ(Text(Search("'; DROP TABLE article;--")["message"]),
            "Ничего не нашлось. Попробуйте другие слова.");
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM article"), "1");
}

TEST_F(WebSearch, AtMostEightWordsAndThePageSaysSo) {
  site().InsertArticle({.url = "a",
                        .title = "Один два три",
                        .text = "<p>один два три четыре пять шесть семь восемь</p>"});
  // Nine distinct words, one of them twice: the first eight are searched for.
  json::object map = Search("один два три четыре пять шесть семь восемь один девять");
  EXPECT_EQ(Text(map["note"]), "В запросе больше 8 слов: искали по первым 8.");
  EXPECT_EQ(URLs(map["results"]), std::vector<std::string>{"a"});
  std::optional<LoggedStatement> search;
  for (const auto& s : site().Statements()) {
    if (Contains(s.text, "to_tsquery('russian', $1)")) search = s;
  }
  ASSERT_TRUE(search);
  EXPECT_EQ(search->params.at(0),
            "'один' & 'два' & 'три' & 'четыре' & 'пять' & 'шесть' & "
            "'семь' & 'восемь' & 'один'");
  // Eight are no more than the bound: nothing said.
  EXPECT_EQ(Text(Search("один два три четыре пять шесть семь восемь")["note"]), "");
}

TEST_F(WebSearch, TrueCountAndPagesOfFifty) {
  site().Exec(
      "INSERT INTO article (url, publish_time, title, text, is_active) SELECT 'n' || n, "
      "'2026-01-01'::timestamptz + n * interval '1 hour', 'Статья ' || n, '<p>общий текст</p>', "
      "true FROM generate_series(1, 60) AS n");
  json::object first = Search("текст");
  EXPECT_EQ(first["total"], json::value(60));
  ASSERT_EQ(first["results"].as_array().size(), 50u);
  EXPECT_EQ(Text(first["results"].as_array()[0].at("URL")), "n60") << "newest first";
  EXPECT_EQ(Text(first["pages"].at("Next")), "/search?q=%D1%82%D0%B5%D0%BA%D1%81%D1%82&page=2");
  EXPECT_EQ(first["pages"].at("Count"), json::value(2));
  json::object second = Search("текст", "&page=2");
  ASSERT_EQ(second["results"].as_array().size(), 10u);
  EXPECT_EQ(Text(second["results"].as_array()[9].at("URL")), "n1");
  EXPECT_EQ(Text(second["pages"].at("Prev")), "/search?q=%D1%82%D0%B5%D0%BA%D1%81%D1%82");
  for (const std::string page : {"3", "0", "abc", "", "-1"}) {
    SCOPED_TRACE(page);
    EXPECT_TRUE(IsNotFoundPage(site().Get("/search?q=" + Encoded("текст") + "&page=" + page)));
  }
  EXPECT_TRUE(IsNotFoundPage(site().Get("/search?q=" + Encoded("нет-такого") + "&page=2")));
}

TEST_F(WebSearch, RepeatedQueriesAreAnsweredFromTheirKeptAnswerUntilAChange) {
  site().InsertArticle({.url = "a", .title = "Кот", .text = "<p>Кот</p>"});
  const std::size_t before = SearchStatements(site());
  EXPECT_EQ(URLs(Search("кот")["results"]), std::vector<std::string>{"a"});
  EXPECT_EQ(URLs(Search("кот")["results"]), std::vector<std::string>{"a"});
  EXPECT_EQ(SearchStatements(site()), before + 1);
  // A change empties the page cache and the kept answers with it.
  site().InsertArticle({.url = "b", .title = "Кот второй", .text = "<p>Кот</p>"});
  site().Flush();
  EXPECT_EQ(URLs(Search("кот")["results"]), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(SearchStatements(site()), before + 2);
}

// PAGE_SIZE pages the search too; a page size past fifty still gives fifty a page.
class WebSearchPages : public SharedSiteTest<WebSearchPages> {
 public:
  static SiteOptions Options() {
    return {.settings = {{"PAGE_SIZE", "25"}}, .templates_dir = ProbeTemplates()};
  }
};

TEST_F(WebSearchPages, PageSizeResultsAPage) {
  site().Reset();
  site().Exec(
      "INSERT INTO article (url, publish_time, title, text, is_active) SELECT 'n' || n, "
      "'2026-01-01'::timestamptz + n * interval '1 hour', 'Статья ' || n, '<p>общий текст</p>', "
      "true FROM generate_series(1, 60) AS n");
  const std::string q = "/search?q=" + Encoded("общий");
  json::object third = RenderMap(site().Get(q + "&page=3"));
  EXPECT_EQ(third["total"], json::value(60));
  ASSERT_EQ(third["results"].as_array().size(), 10u);
  EXPECT_EQ(third["pages"].at("Count"), json::value(3));
  EXPECT_TRUE(IsNotFoundPage(site().Get(q + "&page=4")));
}

// The search's time limit and its share of the pool: a table lock held by the test keeps a
// search waiting as long as the test wants.
class WebSearchBounds : public SharedSiteTest<WebSearchBounds> {
 public:
  // A pool of 4: one search at a time.
  static SiteOptions Options() {
    return {.settings = {{"ERRORS_EMAIL", "errors@example.test"}},
            .templates_dir = ProbeTemplates()};
  }
};

TEST_F(WebSearchBounds, ASearchThatRunsTooLongSaysSoWithStatus200) {
  site().Reset();
  site().InsertArticle({.url = "a", .title = "Кот"});
  auto lock = site().Db().OpenSession();
  ASSERT_TRUE(lock) << lock.error().Text();
  ASSERT_TRUE(lock->Exec("BEGIN; LOCK TABLE article IN ACCESS EXCLUSIVE MODE"));
  const Response r = site().Get("/search?q=" + Encoded("кот"));
  EXPECT_EQ(r.status, 200);
  json::object map = RenderMap(r);
  EXPECT_EQ(Text(map["message"]),
            "Поиск не успел: запрос слишком сложный. Попробуйте меньше слов или другие слова.");
  EXPECT_EQ(map["results"], json::value(json::array{}));
  ASSERT_TRUE(lock->Exec("ROLLBACK"));
  // Neither logged nor mailed: it is no internal error.
  EXPECT_FALSE(Contains(site().ServerLog(), "statement timeout")) << site().ServerLog();
  EXPECT_FALSE(Contains(site().ServerLog(), "canceling")) << site().ServerLog();
  EXPECT_EQ(URLs(RenderMap(site().Get("/search?q=" + Encoded("кот")))["results"]),
            std::vector<std::string>{"a"});
}

// With the longest time limit a search may have (a statement's, 10 s), a search held by the
// lock keeps its place for as long as the test needs to ask for another one.
class WebSearchBusy : public SharedSiteTest<WebSearchBusy> {
 public:
  static SiteOptions Options() {
    return {.settings = {{"SEARCH_TIMEOUT_MS", "60000"}}, .templates_dir = ProbeTemplates()};
  }
};

TEST_F(WebSearchBusy, MoreSearchesThanAQuarterOfThePoolGet503ForTheSearchOnly) {
  site().Reset();
  site().InsertArticle({.url = "a", .title = "Кот"});
  ASSERT_EQ(site().Get("/").status, 200);  // cached: the lock below does not hold it up
  auto lock = site().Db().OpenSession();
  ASSERT_TRUE(lock) << lock.error().Text();
  ASSERT_TRUE(lock->Exec("BEGIN; LOCK TABLE article IN ACCESS EXCLUSIVE MODE"));
  const int port = site().Port();
  auto held = std::async(std::launch::async, [port] {
    return platform::http::testing::Get(port, "/search?q=" + Encoded("кот"));
  });
  // Until the first search holds its place (it then waits for the lock in the database).
  bool running = false;
  for (int i = 0; i < 100000 && !running; ++i) {
    const Response metrics =
        site().Owner("GET", "/metrics", {{"Accept", "text/plain;version=0.0.4"}});
    ASSERT_EQ(metrics.status, 200);
    running = Contains(metrics.body, "\nquorvale_search_running 1\n");
  }
  ASSERT_TRUE(running) << "the first search never started";
  const Response refused = site().Get("/search?q=" + Encoded("пёс"));
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(site().Get("/search?q=" + Encoded("пёс") + "&page=2").status, 503)
      << "a refusal on any page";
  EXPECT_EQ(refused.Header("Retry-After"), "5");
  EXPECT_EQ(Text(RenderMap(refused)["message"]),
            "Сейчас ищут слишком многие. Попробуйте ещё раз через несколько секунд.");
  EXPECT_TRUE(
      Contains(site().Owner("GET", "/metrics", {{"Accept", "text/plain;version=0.0.4"}}).body,
               "\nquorvale_search_refused_total 2\n"));
  // Every other page is answered meanwhile.
  EXPECT_EQ(site().Get("/readyz").status, 200);
  EXPECT_EQ(site().Get("/").status, 200);
  ASSERT_TRUE(lock->Exec("ROLLBACK"));
  auto first = held.get();
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(URLs(RenderMap(*first)["results"]), std::vector<std::string>{"a"});
  // The place is free again.
  EXPECT_EQ(site().Get("/search?q=" + Encoded("пёс")).status, 200);
}

}  // namespace
}  // namespace blog::tests::webapp
