// The article editor: adding and editing articles with their tag links.

#include <string>

#include "tests/admin/admin_fixture.h"

namespace blog::tests::admin {
namespace {

using ArticleEditor = AdminTest;

// `fields` with `name` set to `value` (replaced in place, or appended).
Fields With(Fields fields, const std::string& name, const std::string& value) {
  // Only the first field with the name is changed, and the function returns at once, so a later
  // field of the same name keeps its value. `fields` is a by-value copy; the caller's list is
  // untouched.
  for (auto& [n, v] : fields) {
    if (n == name) {
      v = value;
      return fields;
    }
  }
  // Reached only when no field had the name, so With can also add a field the base form lacks.
  fields.emplace_back(name, value);
  return fields;
}

// Appends without looking for an existing field, so one name can occur twice in the body. With
// would overwrite the first "tag" instead of adding a second one after it.
Fields Plus(Fields fields, const std::string& name, const std::string& value) {
  fields.emplace_back(name, value);
  return fields;
}

// Removes each field with the name. This is how an unticked box or a field that was never sent is
// posted, and it differs from With(..., ""), which still sends the name with an empty value.
Fields Without(Fields fields, const std::string& name) {
  std::erase_if(fields, [&](const auto& f) { return f.first == name; });
  return fields;
}

// Adds one "tag" pair per id, in the order given and with repeats kept, so a test can check both
// the order of the links and that a repeated id is linked once.
Fields WithTags(Fields fields, std::initializer_list<std::int64_t> ids) {
  for (auto id : ids) fields.emplace_back("tag", std::to_string(id));
  return fields;
}

// The markup of a ticked tag box. The quotes on both sides of the number keep tag 1 from matching
// the box of tag 11.
std::string Checked(std::int64_t tag_id) {
  return "value=\"" + std::to_string(tag_id) + "\" checked";
}

TEST_F(ArticleEditor, AddShowsAnEmptyFormWithEveryTagAndReadsNoArticle) {
  const auto go = InsertTag("go", "Go");
  const auto cpp = InsertTag("cpp", "C++");
  // Marked after the tags are inserted, so that the statements examined below are those of the
  // page request and not of the setup.
  MarkLog();
  auto page = Get("/admin/article/add");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(Contains(page.body, "Добавление статьи")) << page.body;
  // The ">" straight after the quoted value leaves no room for a checked attribute, so this also
  // shows that the box is listed unticked.
  EXPECT_TRUE(Contains(page.body, "value=\"" + std::to_string(go) + "\"> Go"));
  EXPECT_TRUE(Contains(page.body, "value=\"" + std::to_string(cpp) + "\"> C++"));
  EXPECT_FALSE(Contains(page.body, Checked(go)));
  EXPECT_FALSE(Contains(page.body, Checked(cpp)));
  EXPECT_FALSE(Contains(page.body, "Применить"));  // show_apply false
  EXPECT_FALSE(Contains(page.body, "field-error"));
  // The search is for a substring, so it rules out reads of article_tag as well as of article: a
  // new article has no links to look up.
  for (const auto& s : Statements()) {
    EXPECT_FALSE(Contains(s.text, "article")) << s.text;
  }
}

TEST_F(ArticleEditor, AddStoresTheArticleLinksItAndEmptiesTheCache) {
  const auto go = InsertTag("go", "Go");
  const auto cpp = InsertTag("cpp", "C++");
  // The page has to be fetched before the article exists. Without this request the last check of
  // the test would pass even if saving left the cache alone.
  ASSERT_FALSE(Contains(Public("/").body, "Заметка fresh"));  // the main page is cached now

  MarkLog();
  // cpp was created after go but is posted first, which tells posted order from creation order.
  // Its second mention must not produce a third link.
  auto r = Post("/admin/article/add", WithTags(ValidArticle("fresh"), {cpp, go, cpp}));
  EXPECT_EQ(r.status, 302) << r.body;
  EXPECT_EQ(r.Header("Location"), "/admin");
  EXPECT_EQ(r.body, "");

  // The NULL test and the time comparison are done in SQL and come back as "t" or "f". Comparing
  // the instant there keeps the result independent of the time zone the session would print it in.
  const auto row = Rows(
      "SELECT id, title, text, preview_text, image, meta_keywords IS NULL, meta_desc, is_active, "
      "publish_time = '2026-12-20T07:30:00Z' FROM article WHERE url = 'fresh'");
  // An ASSERT, because the lines below index row[0] and must not run on an empty result.
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][1], "Заметка fresh");
  EXPECT_EQ(row[0][2], "<p>Текст статьи</p>");
  EXPECT_EQ(row[0][3], "Анонс");
  EXPECT_EQ(row[0][4], "/img/a.png");
  EXPECT_EQ(row[0][5], "t");  // an empty text is stored as NULL
  EXPECT_EQ(row[0][6], "Описание");
  EXPECT_EQ(row[0][7], "t");
  EXPECT_EQ(row[0][8], "t");
  const std::string id = row[0][0];

  // One link per chosen tag, in posted order; the repeated one once (a link is stored once).
  const auto links = StatementsStartingWith("INSERT INTO article_tag");
  ASSERT_EQ(links.size(), 1u);
  // Two distinct tags give two pairs of placeholders in a single statement: $1,$2 for cpp and
  // $3,$4 for go, with the article id repeated in each pair.
  EXPECT_EQ(links[0].text, "INSERT INTO article_tag (article_id,tag_id) VALUES ($1,$2),($3,$4)");
  EXPECT_EQ(links[0].params,
            (std::vector<std::string>{id, std::to_string(cpp), id, std::to_string(go)}));
  EXPECT_EQ(Scalar("SELECT count(*) FROM article_tag WHERE article_id = " + id), "2");
  // The copy cached above lacked this title, so finding it now means the main page was built again
  // after the save.
  EXPECT_TRUE(Contains(Public("/").body, "Заметка fresh"));
}

TEST_F(ArticleEditor, AddWithoutTagsMakesNoLinkCall) {
  MarkLog();
  auto r = Post("/admin/article/add", ValidArticle("untagged"));
  EXPECT_EQ(r.status, 302) << r.body;
  EXPECT_EQ(Scalar("SELECT count(*) FROM article WHERE url = 'untagged'"), "1");
  // With no tags there are no value pairs to insert, and an INSERT with an empty VALUES list is
  // not valid SQL, so the step has to be skipped entirely.
  for (const auto& s : Statements()) EXPECT_FALSE(Contains(s.text, "article_tag")) << s.text;
}

TEST_F(ArticleEditor, AddRefusesATakenURLAndKeepsThePostedValues) {
  const auto tag = InsertTag("go", "Go");
  InsertArticle("taken", "Первая");
  // The posted title differs from the stored one, so the form shown again can be told apart from a
  // form filled from the existing row.
  auto r =
      Post("/admin/article/add", WithTags(With(ValidArticle("taken"), "title", "Вторая"), {tag}));
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(Contains(r.body, "Статья с данным URL уже существует")) << r.body;
  EXPECT_TRUE(Contains(r.body, "value=\"Вторая\""));
  EXPECT_TRUE(Contains(r.body, Checked(tag)));  // the chosen box stays ticked
  // Still only the first article, and no links: a refused URL leaves neither a second row nor
  // links made for it.
  EXPECT_EQ(Scalar("SELECT count(*) FROM article"), "1");
  EXPECT_EQ(Scalar("SELECT count(*) FROM article_tag"), "0");
}

TEST_F(ArticleEditor, AnEmptyFormGivesTheFiveMessages) {
  // The empty body is a form with no fields at all, so each message below comes from an absent
  // field rather than from a blank one.
  auto r = Send("POST", "/admin/article/add", "",
                {{"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(r.status, 200);
  for (const char* message :
       {"Название обязательное поле", "Картинка должен быть URI", "URL обязательное поле",
        "Текст обязательное поле", "Дата публикации обязательное поле"}) {
    EXPECT_TRUE(Contains(r.body, message)) << message;
  }
  // This word belongs to the length message for the title. A missing title is reported as required
  // and not also as having the wrong length.
  EXPECT_FALSE(Contains(r.body, "символов"));
  EXPECT_EQ(Scalar("SELECT count(*) FROM article"), "0");
}

TEST_F(ArticleEditor, FieldMessagesStoreNothing) {
  std::string long_title;
  // 256 letters, one more than the 255 the message allows. Each takes two bytes in UTF-8, so the
  // title is 512 bytes long.
  for (int i = 0; i < 256; ++i) long_title += "я";
  struct Case {
    Fields form;
    std::string message;
  };
  // Each form is valid except for one field, so the expected message can only come from that
  // field. The URLs differ from case to case. An image path without its leading slash is refused
  // just like an empty one, while "/img/a.png" is stored by the adding test above.
  const Case cases[] = {
      {With(ValidArticle("a1"), "image", ""), "Картинка должен быть URI"},
      {With(ValidArticle("a2"), "image", "img/a.png"), "Картинка должен быть URI"},
      {With(ValidArticle("a3"), "title", long_title),
       "Название должен содержать максимум 255 символов"},
      {Without(ValidArticle("a4"), "publish_time"), "Дата публикации обязательное поле"},
  };
  for (const Case& c : cases) {
    auto r = Post("/admin/article/add", c.form);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(Contains(r.body, c.message)) << c.message;
  }
  // Counted once after the loop: a row stored by any of the cases would show here.
  EXPECT_EQ(Scalar("SELECT count(*) FROM article"), "0");
}

// Values that the body decoder or the tag-id parse refuses end the request with that error
// before anything is written, even when every other field is valid.
TEST_F(ArticleEditor, ParseErrorsStoreNothing) {
  const auto tag = InsertTag("go", "Go");
  const auto id = InsertArticle("own", "Своя");
  struct Case {
    std::string name;
    Fields form;
    std::string logged;  // what the error log shows, when the error is an internal one
  };
  // The bad tag id stands before a good one in the second case and after it in the third, so the
  // parse must fail wherever the bad value is. An empty `logged` means only the error page is
  // checked for that case.
  const Case cases[] = {
      {"is_active neither yes nor no", With(ValidArticle("p3"), "is_active", "maybe"), ""},
      {"tag not a number", WithTags(With(ValidArticle("p4"), "tag", "x"), {tag}),
       R"(parsing "x": invalid syntax)"},
      {"tag after a good one", Plus(WithTags(ValidArticle("p5"), {tag}), "tag", "1.5"),
       R"(parsing "1.5": invalid syntax)"},
  };
  MarkLog();
  for (const auto& c : cases) {
    // Both ways of saving are tried. The edit path names an existing article, so the error cannot
    // be a missing row.
    for (const std::string& path : std::vector<std::string>{
             "/admin/article/add", "/admin/article/edit/" + std::to_string(id)}) {
      auto r = Post(path, c.form);
      EXPECT_TRUE(IsInternalErrorPage(r)) << c.name << " " << path << ": " << r.body;
    }
    // The refused value is part of the expected text, "x" in one case and "1.5" in the other, so
    // an entry left by the earlier case cannot satisfy the later one.
    if (!c.logged.empty()) {
      EXPECT_TRUE(Contains(ServerLog(), c.logged)) << c.name;
    }
  }
  for (const auto& s : Statements()) {
    EXPECT_FALSE(s.text.starts_with("INSERT") || s.text.starts_with("UPDATE") ||
                 s.text.starts_with("DELETE"))
        << s.text;
  }
  // The one row left is the article made in the setup, and its old title shows that the edit
  // requests did not change it.
  EXPECT_EQ(Scalar("SELECT count(*) FROM article"), "1");
  EXPECT_EQ(Scalar("SELECT title FROM article"), "Своя");
}

// An empty or unreadable publish date is the owner's to mend: the form comes back with a
// Russian message on the date and everything typed kept; nothing is stored.
TEST_F(ArticleEditor, ABadPublishDateShowsTheFormAgainWithEverythingTyped) {
  const auto tag = InsertTag("go", "Go");
  const auto id = InsertArticle("own", "Своя");
  struct Case {
    std::string name, date, message;
  };
  // A blank date and an unreadable one get different messages: the first says that the field is
  // required, the second shows an example of the expected form.
  const Case cases[] = {
      {"empty", "", "Дата публикации обязательное поле"},
      {"not RFC 3339", "20.12.2026 10:30",
       "Дата публикации не распознана: нужны дата и время, например 2026-12-20T10:30:00+03:00"},
  };
  MarkLog();
  for (const auto& c : cases) {
    for (const std::string& path : std::vector<std::string>{
             "/admin/article/add", "/admin/article/edit/" + std::to_string(id)}) {
      SCOPED_TRACE(c.name + " " + path);
      // The text holds tags, an ampersand and a blank line, so returning it intact needs both HTML
      // escaping and preserved line breaks.
      Fields form = With(With(ValidArticle("typed"), "publish_time", c.date), "text",
                         "Длинный текст: <b>a & b</b>\n\nещё абзац");
      // Changes the title, picks a format and ticks a tag, so that each kind of control on the
      // form has a typed value to lose.
      form = WithTags(Plus(With(form, "title", "Набранное"), "format", "markdown"), {tag});
      auto r = Post(path, form);
      EXPECT_EQ(r.status, 200) << r.body;
      EXPECT_TRUE(Contains(
          r.body, "<div class=\"field-error\" id=\"f-publish-time-error\">" + c.message + "</div>"))
          << r.body;
      // The input refers to the id of the error element checked above, which ties the message to
      // the date field for screen readers. The two ids have to stay equal.
      EXPECT_TRUE(Contains(r.body,
                           "id=\"f-publish-time\" type=\"datetime-local\" "
                           "data-publish-picker aria-describedby=\"f-publish-time-error "
                           "f-publish-zone\" aria-invalid=\"true\""));
      EXPECT_TRUE(Contains(r.body, "value=\"Набранное\""));
      // "<b>a & b</b>" must come back as "&lt;b&gt;a &amp; b&lt;/b&gt;". Unescaped, it would
      // become markup inside the page instead of text to edit.
      EXPECT_TRUE(
          Contains(r.body, ">Длинный текст: &lt;b&gt;a &amp; b&lt;/b&gt;\n\nещё абзац</textarea>"));
      EXPECT_TRUE(Contains(r.body, "value=\"markdown\" checked=\"\""));
      EXPECT_TRUE(Contains(r.body, Checked(tag)));
    }
  }
  for (const auto& s : Statements()) {
    EXPECT_FALSE(s.text.starts_with("INSERT") || s.text.starts_with("UPDATE")) << s.text;
  }
  // string_agg joins the titles of all rows, so one comparison shows both that no article was
  // added and that the existing one kept its title.
  EXPECT_EQ(Scalar("SELECT string_agg(title, ',') FROM article"), "Своя");
}

// A Markdown article: the page shows the HTML made at save time, code highlighted and every
// character of it intact; the editor shows the source as written.
TEST_F(ArticleEditor, AMarkdownArticleIsStoredAsHTMLAndEditedAsWritten) {
  // A heading and a fenced code block containing "<", ">" and "&&", the characters that must be
  // escaped exactly once on their way to the page.
  const std::string source = "## Шаблоны\n\n```cpp\ntemplate <typename T> // a && b\n```\n";
  auto r = Post("/admin/article/add",
                Plus(With(ValidArticle("md"), "text", source), "format", "markdown"));
  ASSERT_EQ(r.status, 302) << r.body;
  // The heading gets an id spelled in Latin letters and a link to itself. Highlighting wraps
  // pieces of the code in spans, but with the tags removed and the entities decoded the text is
  // the source line again.
  const std::string html =
      "<h2 id=\"shablony\">Шаблоны<a class=\"heading-anchor\" href=\"#shablony\" "
      "aria-hidden=\"true\" tabindex=\"-1\">#</a></h2>\n<pre><code class=\"language-cpp\"><span "
      "class=\"hl-keyword\">template</span> <span class=\"hl-symbol\">&lt;</span><span "
      "class=\"hl-keyword\">typename</span> <span class=\"hl-classname\">T</span><span "
      "class=\"hl-symbol\">&gt;</span> <span class=\"hl-comment\">// a &amp;&amp; b</span>\n"
      "</code></pre>\n";
  EXPECT_EQ(Scalar("SELECT text FROM article WHERE url = 'md'"), html);
  // Format and source are read in one value joined by "|". The source has to match to the last
  // newline, since the editor shows it and not the HTML.
  EXPECT_EQ(Scalar("SELECT s.format || '|' || s.source FROM article_source s JOIN article a ON "
                   "a.id = s.article_id WHERE a.url = 'md'"),
            "markdown|" + source);
  EXPECT_TRUE(Contains(Public("/article/md").body, html));

  const std::string id = Scalar("SELECT id FROM article WHERE url = 'md'");
  auto page = Get("/admin/article/edit/" + id);
  // The source is escaped once for the textarea, which the browser undoes, so the owner sees the
  // original "<typename T>" again.
  EXPECT_TRUE(Contains(page.body,
                       ">## Шаблоны\n\n```cpp\ntemplate &lt;typename T&gt; // a &amp;&amp; b\n```\n"
                       "</textarea>"))
      << page.body;
  EXPECT_TRUE(Contains(page.body, "value=\"markdown\" checked=\"\""));
}

// Clients that do not send "format" post HTML, as they always did; a format of neither kind
// is a message on the form.
TEST_F(ArticleEditor, WithoutAFormatTheTextIsHTMLAsAlways) {
  // The last line would become a heading if it were read as Markdown. Finding it stored unchanged
  // shows that no conversion took place.
  auto r =
      Post("/admin/article/add", With(ValidArticle("plain"), "text", "<p>a <b>b</b></p>\n## no"));
  ASSERT_EQ(r.status, 302) << r.body;
  EXPECT_EQ(Scalar("SELECT text FROM article WHERE url = 'plain'"), "<p>a <b>b</b></p>\n## no");
  EXPECT_EQ(Scalar("SELECT s.format FROM article_source s JOIN article a ON a.id = s.article_id "
                   "WHERE a.url = 'plain'"),
            "html");
  const std::string id = Scalar("SELECT id FROM article WHERE url = 'plain'");
  EXPECT_TRUE(Contains(Get("/admin/article/edit/" + id).body, "value=\"html\" checked=\"\""));
  // An article stored before sources were kept is edited as HTML, its text as its source.
  const auto old = InsertArticle("old", "Старая");
  EXPECT_TRUE(Contains(Get("/admin/article/edit/" + std::to_string(old)).body,
                       "value=\"html\" checked=\"\""));
  // A new article starts in Markdown.
  EXPECT_TRUE(Contains(Get("/admin/article/add").body, "value=\"markdown\" checked=\"\""));

  // The form is valid apart from the format, so an unknown format is refused rather than treated
  // as HTML, although an absent one is.
  r = Post("/admin/article/add", Plus(ValidArticle("rst"), "format", "rst"));
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(Contains(r.body, "Формат текста должен быть markdown или html")) << r.body;
  EXPECT_EQ(Scalar("SELECT count(*) FROM article WHERE url = 'rst'"), "0");
}

// Two tags exist and only the second is linked. The unlinked one guards against a page that ticks
// every box, and its absence from the ticked ones is checked below.
TEST_F(ArticleEditor, EditShowsTheStoredArticleWithItsTags) {
  const auto a = InsertArticle("shown", "Показанная");
  const auto t1 = InsertTag("one", "Один");
  const auto t2 = InsertTag("two", "Два");
  Link(a, t2);
  auto page = Get("/admin/article/edit/" + std::to_string(a));
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(Contains(page.body, "Редактирование статьи"));
  EXPECT_TRUE(Contains(page.body, "value=\"Показанная\""));
  EXPECT_TRUE(Contains(page.body, Checked(t2)));
  EXPECT_FALSE(Contains(page.body, Checked(t1)));
  EXPECT_TRUE(Contains(page.body, "Применить"));  // show_apply true
}

TEST_F(ArticleEditor, EditKeepsItsOwnURLAndRefusesAnother) {
  const auto a = InsertArticle("mine", "Моя");
  InsertArticle("theirs", "Чужая");
  const std::string path = "/admin/article/edit/" + std::to_string(a);

  // Posts the article's own URL unchanged. The check for a taken URL must leave out the row being
  // edited, or no article could be saved without renaming it.
  auto own = Post(path, With(ValidArticle("mine"), "title", "Моя, исправленная"));
  EXPECT_EQ(own.status, 302) << own.body;
  EXPECT_EQ(Scalar("SELECT title FROM article WHERE id = " + std::to_string(a)),
            "Моя, исправленная");

  // Marked again because the successful save above ran an UPDATE, which would make the check for
  // no UPDATE below fail.
  MarkLog();
  auto other = Post(path, ValidArticle("theirs"));
  EXPECT_EQ(other.status, 200);
  EXPECT_TRUE(Contains(other.body, "Статья с данным URL уже существует")) << other.body;
  EXPECT_TRUE(StatementsStartingWith("UPDATE").empty());
  EXPECT_EQ(Scalar("SELECT url FROM article WHERE id = " + std::to_string(a)), "mine");
}

TEST_F(ArticleEditor, LinkChangesAddTheMissingFirstThenRemoveTheUnchosen) {
  const auto a = InsertArticle("linked", "Со связями");
  const auto t1 = InsertTag("one", "Один");
  const auto t2 = InsertTag("two", "Два");
  const auto t3 = InsertTag("three", "Три");
  Link(a, t1);
  Link(a, t2);
  // Fills the cache of the tag page while the link still exists. The final check of the test
  // relies on this copy being dropped.
  ASSERT_TRUE(Contains(Public("/tag/one").body, "Со связями"));  // cached with the old link

  MarkLog();
  // The article has tags {t1, t2} and the post chooses {t2, t3}: t3 is to be added, t1 removed,
  // and t2 must appear in neither statement.
  auto r =
      Post("/admin/article/edit/" + std::to_string(a), WithTags(ValidArticle("linked"), {t2, t3}));
  EXPECT_EQ(r.status, 302) << r.body;

  const std::string id = std::to_string(a);
  std::vector<Logged> writes;
  for (auto& s : Statements()) {
    // The article's own row and its links (the save's note of its schedule and the versions
    // it keeps aside).
    if (s.text.starts_with("UPDATE article SET") || Contains(s.text, "article_tag (") ||
        s.text.starts_with("DELETE FROM article_tag")) {
      writes.push_back(std::move(s));
    }
  }
  // One row update, one insert and one delete. Their positions in `writes` are the order in which
  // they ran, so the indexes below check the order as well as the texts.
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_TRUE(writes[0].text.starts_with("UPDATE article")) << writes[0].text;
  EXPECT_EQ(writes[1].text, "INSERT INTO article_tag (article_id,tag_id) VALUES ($1,$2)");
  EXPECT_EQ(writes[1].params, (std::vector<std::string>{id, std::to_string(t3)}));
  // The delete names the tags to drop instead of clearing all links and inserting them again, so
  // the link to t2 stays in place throughout.
  EXPECT_EQ(writes[2].text, "DELETE FROM article_tag WHERE article_id = $1 AND tag_id IN ($2)");
  EXPECT_EQ(writes[2].params, (std::vector<std::string>{id, std::to_string(t1)}));
  EXPECT_EQ(LinkedTags(a), (std::vector<std::string>{std::to_string(t2), std::to_string(t3)}));
  EXPECT_FALSE(Contains(Public("/tag/one").body, "Со связями"));
}

TEST_F(ArticleEditor, UnchangedTagsMakeNoLinkCallAndNoTagsRemoveEveryLink) {
  const auto a = InsertArticle("steady", "Постоянная");
  const auto t1 = InsertTag("one", "Один");
  const auto t2 = InsertTag("two", "Два");
  Link(a, t1);
  Link(a, t2);
  const std::string path = "/admin/article/edit/" + std::to_string(a);

  MarkLog();
  // The same two tags in reverse order. The chosen and the stored tags are compared as sets, so a
  // different order is no change.
  EXPECT_EQ(Post(path, WithTags(ValidArticle("steady"), {t2, t1})).status, 302);
  // "article_tag (" with the bracket matches the column list of an INSERT but not a SELECT that
  // reads the current links, which is allowed here.
  for (const auto& s : Statements()) EXPECT_FALSE(Contains(s.text, "article_tag (")) << s.text;
  EXPECT_TRUE(StatementsStartingWith("DELETE FROM article_tag").empty());

  // A second mark separates the two saves, so that the delete counted below belongs to the post
  // without tags.
  MarkLog();
  EXPECT_EQ(Post(path, ValidArticle("steady")).status, 302);
  for (const auto& s : Statements()) EXPECT_FALSE(Contains(s.text, "article_tag (")) << s.text;
  const auto deletes = StatementsStartingWith("DELETE FROM article_tag");
  ASSERT_EQ(deletes.size(), 1u);
  // Both links go in one statement, with one placeholder for each tag after the article id in $1.
  EXPECT_EQ(deletes[0].text, "DELETE FROM article_tag WHERE article_id = $1 AND tag_id IN ($2,$3)");
  EXPECT_TRUE(LinkedTags(a).empty());
}

// The editing counterpart of the repeated tag on adding: the article starts with no links, so {t,
// t} would ask for the same link twice if the ids were not made distinct.
TEST_F(ArticleEditor, ATagPostedTwiceIsLinkedOnce) {
  const auto a = InsertArticle("twice", "Дважды");
  const auto t = InsertTag("one", "Один");
  EXPECT_EQ(
      Post("/admin/article/edit/" + std::to_string(a), WithTags(ValidArticle("twice"), {t, t}))
          .status,
      302);
  EXPECT_EQ(LinkedTags(a), (std::vector<std::string>{std::to_string(t)}));
}

TEST_F(ArticleEditor, ActionSaveRedirectsAnyOtherStaysOnThePage) {
  const auto a = InsertArticle("acting", "Действие");
  const auto t = InsertTag("one", "Один");
  const std::string path = "/admin/article/edit/" + std::to_string(a);
  struct Case {
    std::optional<std::string> action;  // nothing: not posted
    bool redirects;
  };
  // An absent, empty or "save" action leads back to the list. The match is exact, so "SAVE" counts
  // as another action and stays on the page like "apply".
  const Case cases[] = {
      {std::nullopt, true}, {"", true}, {"save", true}, {"apply", false}, {"SAVE", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new title on each pass, "Версия 1" to "Версия 5", shows that this very request stored the
    // article, whether it redirected or not.
    const std::string title = "Версия " + std::to_string(++n);
    Fields form = WithTags(With(ValidArticle("acting"), "title", title), {t});
    // Left out completely for nullopt, so that a missing field and an empty one are tested as
    // separate cases.
    if (c.action) form.emplace_back("action", *c.action);
    auto r = Post(path, form);
    const std::string label = c.action ? "\"" + *c.action + "\"" : "absent";
    EXPECT_EQ(Scalar("SELECT title FROM article WHERE id = " + std::to_string(a)), title) << label;
    if (c.redirects) {
      EXPECT_EQ(r.status, 302) << label;
      EXPECT_EQ(r.Header("Location"), "/admin") << label;
    } else {
      EXPECT_EQ(r.status, 200) << label;
      EXPECT_TRUE(Contains(r.body, "value=\"" + title + "\"")) << label;
      EXPECT_TRUE(Contains(r.body, Checked(t))) << label;
      EXPECT_TRUE(Contains(r.body, "Применить")) << label;
      EXPECT_FALSE(Contains(r.body, "field-error")) << label;
    }
  }
  // The query string is read first.
  auto r = Post(path + "?action=apply", With(ValidArticle("acting"), "action", "save"));
  EXPECT_EQ(r.status, 200);
}

// Browsers send nothing for an unticked box, so a missing is_active has to be read as false and
// not as "leave it as it was".
TEST_F(ArticleEditor, AnUntickedBoxStoresTheArticleInactive) {
  const auto a = InsertArticle("visible", "Видимая");
  ASSERT_EQ(Post("/admin/article/edit/" + std::to_string(a),
                 Without(ValidArticle("visible"), "is_active"))
                .status,
            302);
  EXPECT_EQ(Scalar("SELECT is_active FROM article WHERE id = " + std::to_string(a)), "f");
  // Inactive also means hidden from readers: the public address answers as if the article did not
  // exist.
  EXPECT_TRUE(IsNotFoundPage(Public("/article/visible")));
}

TEST_F(ArticleEditor, EditOfAMissingArticleIsNotFound) {
  const auto a = InsertArticle("only", "Единственная");
  // The table holds one article, so an id 100 higher cannot exist.
  const std::string path = "/admin/article/edit/" + std::to_string(a + 100);
  EXPECT_TRUE(IsNotFoundPage(Get(path)));
  // The posted URL differs from the stored one, so a save that reached the wrong row would show in
  // the next check.
  EXPECT_TRUE(IsNotFoundPage(Post(path, ValidArticle("only-changed"))));
  EXPECT_EQ(Scalar("SELECT url FROM article"), "only");
  EXPECT_TRUE(IsNotFoundPage(Get("/admin/article/edit/abc")));
}

TEST_F(ArticleEditor, OtherMethodsShowThePageAndChangeNothing) {
  const auto a = InsertArticle("still", "Неподвижная");
  const std::string path = "/admin/article/edit/" + std::to_string(a);
  // A complete, valid form with a new URL. If any of these methods were handled like POST, the
  // article would be renamed to "moved".
  const std::string body = EncodeForm(ValidArticle("moved"));
  const Headers form_type = {{"Content-Type", "application/x-www-form-urlencoded"}};
  MarkLog();
  for (const std::string& method : std::vector<std::string>{"PUT", "PATCH", "DELETE"}) {
    auto r = Send(method, path, body, form_type);
    EXPECT_EQ(r.status, 200) << method;
    EXPECT_TRUE(Contains(r.body, "Редактирование статьи")) << method;
    EXPECT_FALSE(Contains(r.body, "name=\"title\"")) << method << ": no form record";
    auto add = Send(method, "/admin/article/add", body, form_type);
    EXPECT_EQ(add.status, 200) << method;
    // The title box is empty although the body carried a title, so the values sent with these
    // methods do not reach the form.
    EXPECT_TRUE(Contains(add.body, "name=\"title\" type=\"text\" value=\"\"")) << add.body;
  }
  EXPECT_EQ(Send("HEAD", path).status, 200);
  for (const auto& s : Statements()) {
    EXPECT_FALSE(s.text.starts_with("INSERT") || s.text.starts_with("UPDATE")) << s.text;
  }
  EXPECT_EQ(Scalar("SELECT url FROM article"), "still");
}

}  // namespace
}  // namespace blog::tests::admin
