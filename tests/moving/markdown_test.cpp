// `import markdown` through the real binary, with a folder written for the purpose
// (fixtures/markdown): Hugo's YAML and page bundles, Jekyll's dated names, Zola's TOML.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/moving/command.h"

namespace blog::tests::moving {
namespace {

using Table = std::vector<std::vector<std::string>>;

// The file name is the picture's hash, so the address does not change from run to run and can be a
// constant.
constexpr char kCat[] =
    "/media/7e7a3ba15688a7a38524da46bf675ce14b7e3b9b56a5bee1cf516de01ec6b86e.png";
constexpr char kLogo[] =
    "/media/1f36875ea4ad667a206918346a6e0ec614363d878ae87e62f7b3c4aef1797016.png";

class MarkdownTest : public CommandTest {
 protected:
  // Extra words go after the folder, as options such as --dry-run do on the command line.
  CommandResult Import(std::vector<std::string> extra = {}) {
    std::vector<std::string> words = {"import", "markdown", Fixture("markdown").string()};
    words.insert(words.end(), extra.begin(), extra.end());
    return Run(words);
  }
};

TEST_F(MarkdownTest, HugoJekyllAndZola) {
  const auto run = Import();
  ASSERT_EQ(run.status, 0) << run.err;
  // Checks that trouble in one file does not stop the others: broken.md is skipped with its
  // reason, _index.md is counted apart from the skipped, and privet.md is imported although one of
  // its pictures is missing.
  EXPECT_NE(run.out.find("Статей создано: 5, обновлено: 0, без изменений: 0, пропущено: 1; "
                         "тегов создано: 5; картинок сохранено: 2, не найдено: 1\n"
                         "Не перенесены: страницы разделов (_index.md) — 1\n"
                         "Пропущены:\n  broken.md: front matter: no closing ---\n"
                         "Картинки не найдены (оставлены прежние адреса):\n"
                         "  posts/privet.md: missing.png\n"),
            std::string::npos)
      << run.out;
  // Four of the five articles are compared; "plain" is left out. Null columns are shown as "-",
  // and times are turned to UTC so that the session's time zone does not matter.
  EXPECT_EQ(
      Rows("SELECT url, title, is_active::text, "
           "to_char(publish_time AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI'), "
           "coalesce(preview_text, '-'), coalesce(meta_desc, '-'), coalesce(image, '-') "
           "FROM article WHERE url <> 'plain' ORDER BY url"),
      (Table{{"bundle", "Связка страниц", "true", "2021-04-01 00:00", "-", "-", kCat},
             {"jekyll-post", "Запись из Jekyll", "false", "2021-03-06 10:30", "-", "-", "-"},
             {"privet", "Привет: мир", "true", "2021-03-05 10:30", "Короткое описание",
              "Описание для поисковиков", kLogo},
             {"zola-post", "Запись из Zola", "false", "2021-03-07 10:00", "Zola", "Zola", kLogo}}));
  // The Markdown kept as the source, its pictures pointed at their uploads; the text made
  // by the save pipeline (the code highlighted).
  EXPECT_EQ(Scalar("SELECT s.format || ':' || s.source FROM article_source s JOIN article a ON "
                   "a.id = s.article_id WHERE a.url = 'privet'"),
            std::string("markdown:Первый абзац с \\обратной косой\\ и \"кавычками\".\n\n![Кот](") +
                kCat + ") и ![нет](missing.png)\n\n```cpp\nint main() {}\n```\n");
  const std::string text = Scalar("SELECT text FROM article WHERE url = 'privet'");
  // The picture as the editor's saves show it, with the copies its import made in the same
  // transaction.
  const std::string cat(kCat);
  // Cutting the last 4 characters, ".png", leaves the address that the copies' names are built on.
  // The picture is 1 pixel wide, hence both "-1.webp" and "1w".
  EXPECT_NE(text.find("<picture><source type=\"image/webp\" srcset=\"" +
                      cat.substr(0, cat.size() - 4) + "-1.webp 1w\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<img src=\"" + cat + "\" srcset=\"" + cat + " 1w\""), std::string::npos)
      << text;
  // Only the start of the class name is matched, so the test does not depend on which highlighting
  // classes the code gets.
  EXPECT_NE(text.find("class=\"hl"), std::string::npos) << text;
  // Categories and tags as tags, by address: Jekyll's "заметки" and Hugo's "Заметки" are one.
  EXPECT_EQ(Rows("SELECT t.url, t.tag, string_agg(a.url, ',' ORDER BY a.url) FROM tag t JOIN "
                 "article_tag l ON l.tag_id = t.id JOIN article a ON a.id = l.article_id GROUP BY "
                 "t.url, t.tag ORDER BY t.url"),
            (Table{{"bazy-dannyh", "Базы данных", "privet,zola-post"},
                   {"cpp", "c++", "privet"},
                   {"jekyll", "jekyll", "jekyll-post"},
                   {"rust", "rust", "zola-post"},
                   {"zametki", "заметки", "jekyll-post,privet"}}));
  // The origin holds the path inside the imported folder, without the folder's own location.
  EXPECT_EQ(Scalar("SELECT origin FROM article_origin o JOIN article a ON a.id = o.article_id "
                   "WHERE a.url = 'bundle'"),
            "markdown:posts/bundle/index.md");
  // Again: the same articles, nothing written.
  const auto again = Import();
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("Статей создано: 0, обновлено: 0, без изменений: 5"), std::string::npos)
      << again.out;
  EXPECT_EQ(Scalar("SELECT count(*) FROM article"), "5");
}

// Two runs that must write nothing: a dry run of the good folder, and an import given a file where
// a folder is expected.
TEST_F(MarkdownTest, DryRunAndANonFolder) {
  const auto dry = Import({"--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  // The report still counts the 5 articles, so the dry run has read the folder and worked out the
  // result, not just stopped early.
  EXPECT_NE(dry.out.find("Пробный запуск, ничего не записано. Статей будет создано: 5"),
            std::string::npos)
      << dry.out;
  EXPECT_EQ(Scalar("SELECT count(*) FROM article"), "0");
  // Pictures are checked on their own, since they are stored in a separate table and could be left
  // behind without an article.
  EXPECT_EQ(Scalar("SELECT count(*) FROM media"), "0");
  const auto file = Run({"import", "markdown", Fixture("small.wxr").string()});
  // A wrong kind of path ends with status 1 and one line that names the path.
  EXPECT_EQ(file.status, 1);
  EXPECT_EQ(file.err, "import markdown: " + Fixture("small.wxr").string() + ": not a folder\n");
}

}  // namespace
}  // namespace blog::tests::moving
