// `import wordpress` through the real binary on a database of its own, with a small export
// written for the purpose (fixtures/small.wxr) and a copy of its uploads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/moving/command.h"

namespace blog::tests::moving {
namespace {

namespace fs = std::filesystem;
using Table = std::vector<std::vector<std::string>>;

constexpr char kCat[] =
    "/media/7e7a3ba15688a7a38524da46bf675ce14b7e3b9b56a5bee1cf516de01ec6b86e.png";
constexpr char kCover[] =
    "/media/1f36875ea4ad667a206918346a6e0ec614363d878ae87e62f7b3c4aef1797016.png";

// Import always passes the uploads folder as well, so pictures are looked up on disk. Tests that
// need another file or wrong arguments call Run directly.
class WordPressTest : public CommandTest {
 protected:
  CommandResult Import(std::vector<std::string> extra = {}) {
    std::vector<std::string> words = {"import", "wordpress", Fixture("small.wxr").string(),
                                      "--media", Fixture("uploads").string()};
    words.insert(words.end(), extra.begin(), extra.end());
    return Run(words);
  }
  // The table name is pasted into the SQL, so it must be a plain name written in the test.
  std::string Count(const std::string& table) { return Scalar("SELECT count(*) FROM " + table); }
  // Looks at the links and origins as well as the articles, so a partly undone import is noticed.
  // The table's name is printed on failure.
  void ExpectEmpty() {
    for (const char* table : {"article", "tag", "article_tag", "media", "article_origin"}) {
      EXPECT_EQ(Count(table), "0") << table;
    }
  }
};

TEST_F(WordPressTest, EveryKindOfItem) {
  // Must be in place before the import: it holds the address that entry 15 wants, so that entry
  // has to become taken-2.
  Exec(
      "INSERT INTO article (url, publish_time, title, text, is_active) VALUES "
      "('taken', now(), 'Своя', '<p>x</p>', true)");
  const auto run = Import();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The whole output is compared, so the order of the sections counts too. Progress runs to 5, the
  // entries that become articles; the one in the trash and the one with an unreadable date are
  // reported as skipped and not counted there.
  EXPECT_EQ(run.out,
            "импорт: 1 из 5\nимпорт: 2 из 5\nимпорт: 3 из 5\nимпорт: 4 из 5\nимпорт: 5 из 5\n"
            "Статей создано: 5, обновлено: 0, без изменений: 0, пропущено: 2; тегов создано: 2; "
            "картинок сохранено: 2, не найдено: 1\n"
            "Страницы WordPress стали черновиками: 1\n"
            "Не перенесены: вложения — 2, комментарии — 2, пункты меню — 1\n"
            "Шорткоды оставлены текстом: [gallery] — 1\n"
            "Пропущены:\n"
            "  «Удалённая» (запись 17): в корзине\n"
            "  «Без даты» (запись 19): дата \"вчера\" не читается\n"
            "Адрес занят:\n"
            "  «Личное» (запись 15): адрес taken занят другой статьёй, статья получила taken-2\n"
            "Картинки не найдены (оставлены прежние адреса):\n"
            "  «Привет, мир» (запись 10): "
            "https://old.example/wp-content/uploads/2021/03/gone.png\n");
  // Statuses, dates (the draft's local date at the site's offset of +3 h), addresses.
  EXPECT_EQ(Rows("SELECT url, title, is_active::text, scheduled::text, "
                 "to_char(publish_time AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI'), "
                 "coalesce(preview_text, '-'), coalesce(image, '-') FROM article "
                 "WHERE url <> 'taken' ORDER BY url"),
            (Table{{"about", "Об авторе", "false", "false", "2020-01-01 07:00", "-", "-"},
                   {"chernovik", "Черновик", "false", "false", "2021-04-01 12:00", "-", "-"},
                   {"future-post", "Будущая запись", "true", "true", "2099-01-01 09:00", "-", "-"},
                   {"privet-mir", "Привет, мир", "true", "false", "2021-03-05 10:30",
                    "Короткое описание", kCover},
                   {"taken-2", "Личное", "false", "false", "2021-04-02 12:00", "-", "-"}}));
  // The body as WordPress showed it, its quotes and backslashes exactly, the CDATA split
  // joined, the found picture stored (without the old site's copies), the missing one kept.
  const std::string source = Scalar(
      "SELECT s.format || ':' || s.source FROM article_source s JOIN article a ON a.id = "
      "s.article_id WHERE a.url = 'privet-mir'");
  // In C++ escapes, "C:\\temp\\new" is the text C:\temp\new, and the four backslashes before
  // "сеть" are two. The "]]>" inside the code cannot stand within one CDATA section, so it tests
  // that the split sections are joined without losing a character. The gallery shortcode stays as
  // text.
  EXPECT_EQ(source,
            std::string("html:<p>Первый абзац с \"кавычками\" и обратной косой: C:\\temp\\new и "
                        "\\\\сеть.<br />\nВторая строка.</p>\n<figure><img src=\"") +
                kCat +
                "\" alt=\"Кот\" />\n<figcaption>Кот на окне</figcaption>\n</figure>\n"
                "<p>Код: <code>a]]>b</code></p>\n<p>[gallery ids=\"12,13\"]</p>\n"
                "<p><img src=\"https://old.example/wp-content/uploads/2021/03/gone.png\" "
                "alt=\"\" /></p>");
  EXPECT_EQ(Scalar("SELECT text FROM article WHERE url = 'future-post'"), "<p>Выйдет позже.</p>");
  // Categories and tags merged by address, the first name kept.
  EXPECT_EQ(Rows("SELECT t.url, t.tag FROM tag t JOIN article_tag l ON l.tag_id = t.id JOIN "
                 "article a ON a.id = l.article_id WHERE a.url = 'privet-mir' ORDER BY t.url"),
            (Table{{"bazy", "Базы данных"}, {"notes", "Заметки"}}));
  // The missing picture leaves no row, so only the two that were found are counted.
  EXPECT_EQ(Count("media"), "2");
  // An origin is the old site's address and the entry's number. Entries 17 and 19 were skipped and
  // have none. The order is that of strings, which matches the numbers here because all have two
  // digits.
  EXPECT_EQ(Rows("SELECT origin FROM article_origin ORDER BY origin"),
            (Table{{"wordpress:https://old.example#10"},
                   {"wordpress:https://old.example#11"},
                   {"wordpress:https://old.example#14"},
                   {"wordpress:https://old.example#15"},
                   {"wordpress:https://old.example#16"}}));
}

// Three imports of the same file into one database: the first creates, the second finds nothing to
// change, the third repairs one article edited in between.
TEST_F(WordPressTest, AgainUpdatesTheSameArticlesAndNeverDuplicates) {
  ASSERT_EQ(Import().status, 0);
  // Joined into one string, the ids show more than a count would: an article deleted and created
  // again would get a new id and fail the comparison below.
  const std::string ids = Scalar("SELECT string_agg(id::text, ',' ORDER BY id) FROM article");
  auto again = Import();
  ASSERT_EQ(again.status, 0) << again.err;
  // The report again says 2 pictures saved, although the media table stays at 2 rows: the figure
  // counts pictures handled, not new rows.
  EXPECT_NE(again.out.find("Статей создано: 0, обновлено: 0, без изменений: 5, пропущено: 2; "
                           "тегов создано: 0; картинок сохранено: 2, не найдено: 1\n"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(Scalar("SELECT string_agg(id::text, ',' ORDER BY id) FROM article"), ids);
  // An unchanged article must not be written at all, and so its updated_at stays null.
  EXPECT_EQ(Scalar("SELECT count(*) FROM article WHERE updated_at IS NOT NULL"), "0");
  EXPECT_EQ(Count("tag"), "2");
  EXPECT_EQ(Count("media"), "2");
  // The owner changed one article here: the import brings it back to the export's version.
  Exec("UPDATE article SET title = 'Исправлено' WHERE url = 'about'");
  auto third = Import();
  ASSERT_EQ(third.status, 0) << third.err;
  // One article repaired and four left alone make the five of the export.
  EXPECT_NE(third.out.find("Статей создано: 0, обновлено: 1, без изменений: 4"), std::string::npos)
      << third.out;
  EXPECT_EQ(Scalar("SELECT title FROM article WHERE url = 'about'"), "Об авторе");
}

TEST_F(WordPressTest, DryRunSaysWhatItWouldDoAndChangesNothing) {
  // The position in the log is taken before the run, so that only statements made after it are
  // examined.
  const std::size_t log = TestDatabase::LogEnd();
  const auto run = Import({"--dry-run"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Пробный запуск, ничего не записано. Статей будет создано: 5, будет "
                         "обновлено: 0"),
            std::string::npos)
      << run.out;
  ExpectEmpty();
  // A dry run must not announce anything either, or running servers would drop their caches for
  // nothing.
  for (const auto& s : db_->Statements(log)) EXPECT_EQ(s.text.find("pg_notify"), std::string::npos);
}

// A real import tells the running instances to empty their caches, as any administration
// write does.
TEST_F(WordPressTest, ARealImportIsAnnounced) {
  const std::size_t log = TestDatabase::LogEnd();
  ASSERT_EQ(Import().status, 0);
  // Each statement that contains pg_notify adds 1. Five articles are imported but exactly one
  // announcement is expected, so it is sent once for the import and not for each article.
  int notifies = 0;
  for (const auto& s : db_->Statements(log))
    notifies += s.text.find("pg_notify") != std::string::npos;
  EXPECT_EQ(notifies, 1);
}

// A file that is not a WordPress export, or not well-formed, or not UTF-8, changes nothing
// and is named with its line and column, even when its first items are fine.
TEST_F(WordPressTest, AMalformedFileChangesNothing) {
  std::ifstream in(Fixture("small.wxr"));
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Keeps everything up to the item "Будущая": complete items inside a channel that is still open.
  // The cases add one bad item and the closing tags.
  const std::string head = good.substr(0, good.find("\t<item>\n\t\t<title>Будущая"));
  struct Case {
    std::string name, text, error;
  };
  // The line number depends on the fixture: adding a line before the cut moves 51. The columns
  // follow from the added text: "<item><title>" takes 13 characters, so the byte \xff, which UTF-8
  // never contains, is at column 14, and the wrong closing tag ends at 22, which gives column 23.
  const std::vector<Case> cases = {
      {"broken at the end", head + "<item><title>x</titel></item></channel></rss>",
       "line 51, column 23: Opening and ending tag mismatch: title line 51 and titel"},
      {"not UTF-8", head + "<item><title>\xff</title></item></channel></rss>",
       "line 51, column 14: Input is not proper UTF-8, indicate encoding !"},
      {"plain RSS",
       "<?xml version=\"1.0\"?><rss><channel><item><title>x</title></item></channel></rss>",
       "not a WordPress export: no <wp:wxr_version>"},
      {"other XML", "<?xml version=\"1.0\"?><feed/>",
       "not a WordPress export: the root element is <feed>, not <rss>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = Dir() / "bad.xml";
    // The stream is a temporary that closes here, before the command opens the file. Each case
    // overwrites the file of the one before.
    std::ofstream(file, std::ios::binary) << c.text;
    const auto run = Run({"import", "wordpress", file.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "import wordpress: " + c.error + "\n");
    // In the first two cases good items come before the bad one, so an import that saved articles
    // while still reading would leave rows here.
    ExpectEmpty();
  }
  const auto missing = Run({"import", "wordpress", (Dir() / "none.xml").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "import wordpress: open " + (Dir() / "none.xml").string() +
                             ": No such file or directory\n");
  // Status 2 is for a wrong command line, 1 for an import that failed. The test creates no x.xml,
  // so getting 2 in the second call shows that the options are checked before the file is opened.
  EXPECT_EQ(Run({"import", "wordpress"}).status, 2);
  EXPECT_EQ(Run({"import", "wordpress", "x.xml", "--what"}).status, 2);
}

}  // namespace
}  // namespace blog::tests::moving
