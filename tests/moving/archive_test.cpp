// `export` and `import archive` through the real binary: the round trip byte for byte, and
// archives that a restore refuses without changing anything.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tar/tar.h"
#include "tests/moving/command.h"

namespace blog::tests::moving {
namespace {

namespace fs = std::filesystem;
using Table = std::vector<std::vector<std::string>>;

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names of an archive's files.
std::vector<std::string> Names(const std::string& archive) {
  auto reader = platform::tar::Reader::FromMemory(archive);
  std::vector<std::string> names;
  while (true) {
    auto next = reader->Next();
    if (!next || !*next) return names;
    names.push_back((*next)->name);
  }
}

class ArchiveTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    if (HasFatalFailure()) return;
    auto fresh = TestDatabase::Create("moving_fresh");
    ASSERT_TRUE(fresh) << fresh.error().Text();
    fresh_.emplace(std::move(*fresh));
    WriteSettings(*fresh_, Dir() / "fresh.env");
  }

  // A blog with something of every kind: imported articles with their pictures, tags and
  // origins, a revision, a draft's dates, an article written here without a source.
  void FillBlog() {
    ASSERT_EQ(Run({"import", "wordpress", Fixture("small.wxr").string(), "--media",
                   Fixture("uploads").string()})
                  .status,
              0);
    Exec(
        "INSERT INTO article_revision (article_id, title, format, source, saved_at) SELECT id, "
        "'Старое «название»', 'markdown', E'# Было\\n\\n\\\\n \"x\"', "
        "'2021-03-06 01:02:03.456789+03' FROM article WHERE url = 'privet-mir'");
    Exec("UPDATE article SET updated_at = '2021-03-07 10:00:00.5+00' WHERE url = 'privet-mir'");
    Exec(
        "INSERT INTO article (url, publish_time, title, text, is_active) VALUES ('hand', "
        "'2020-02-02 02:02:02+00', 'Своими руками', '<p>HTML</p>', true)");
    // Old addresses that redirect to the article and the tag.
    Exec(
        "INSERT INTO article_old_url (url, article_id) SELECT v.u, a.id FROM article a, "
        "(VALUES ('hello'), ('privet')) v(u) WHERE a.url = 'privet-mir'");
    Exec(
        "INSERT INTO tag_old_url (url, tag_id) SELECT 'databases', id FROM tag WHERE url = 'bazy'");
  }

  std::optional<TestDatabase> fresh_;
};

TEST_F(ArchiveTest, ExportRestoreExportGivesTheSameBytes) {
  FillBlog();
  const fs::path first = Dir() / "first.tar.gz", second = Dir() / "second.tar.gz";
  const auto exported = Run({"export", first.string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, "выгрузка: 1 из 2\nвыгрузка: 2 из 2\nВыгружено в " + first.string() +
                              ": статей 6, тегов 2, картинок 2\n");
  const auto restored = RunWith(Dir() / "fresh.env", {"import", "archive", first.string()});
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_NE(restored.out.find("Статей создано: 6, обновлено: 0, без изменений: 0, пропущено: 0; "
                              "тегов создано: 2; картинок сохранено: 2, не найдено: 0"),
            std::string::npos)
      << restored.out;
  ASSERT_EQ(RunWith(Dir() / "fresh.env", {"export", second.string()}).status, 0);
  const std::string a = Bytes(first), b = Bytes(second);
  EXPECT_EQ(a, b);
  EXPECT_EQ(
      Names(a),
      (std::vector<std::string>{
          "blog.json", "media/0bea5cdae38ba4b264f48d58f9d9d9db745ee66d021db66f280b8d50a8ed3fc2.png",
          "media/38cde640a8c23c5b3df30608d15afeb0d1680c1100eef2b86f6f9c0c689829f3.png"}));
  // The fresh blog holds the same rows, and hands out ids after the restored ones.
  auto rows = fresh_->Query(
      "SELECT a.id::text, a.url, a.updated_at AT TIME ZONE 'UTC', r.title, r.source, "
      "r.saved_at AT TIME ZONE 'UTC' FROM article a JOIN article_revision r ON r.article_id = "
      "a.id");
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (Table{{Scalar("SELECT id FROM article WHERE url = 'privet-mir'"), "privet-mir",
                           "2021-03-07 10:00:00.5", "Старое «название»", "# Было\n\n\\n \"x\"",
                           "2021-03-05 22:02:03.456789"}}));
  auto redirects = fresh_->Query(
      "SELECT u.url, a.url FROM article_old_url u JOIN article a ON a.id = u.article_id UNION ALL "
      "SELECT u.url, t.url FROM tag_old_url u JOIN tag t ON t.id = u.tag_id ORDER BY 1");
  ASSERT_TRUE(redirects);
  EXPECT_EQ(*redirects,
            (Table{{"databases", "bazy"}, {"hello", "privet-mir"}, {"privet", "privet-mir"}}));
  ASSERT_TRUE(fresh_->Exec("INSERT INTO tag (url, tag) VALUES ('new', 'Новый')"));
  auto id = fresh_->Query("SELECT id FROM tag WHERE url = 'new'");
  ASSERT_TRUE(id);
  EXPECT_EQ((*id)[0][0], "3");
}

TEST_F(ArchiveTest, ARestoreNeedsAnEmptyBlogAndAnArchiveOfOurs) {
  FillBlog();
  const fs::path good = Dir() / "good.tar.gz";
  ASSERT_EQ(Run({"export", good.string()}).status, 0);
  const auto into_full = Run({"import", "archive", good.string()});
  EXPECT_EQ(into_full.status, 1);
  EXPECT_EQ(into_full.err,
            "import archive: the blog is not empty (10 articles, tags and pictures): an archive "
            "is restored into an empty database\n");

  const std::string exported = Bytes(good);
  const std::string json = [&] {
    auto reader = platform::tar::Reader::FromMemory(exported);
    (void)reader->Next();
    return *reader->Read(1 << 20);
  }();
  const std::string cat = Bytes(Fixture("uploads/2021/03/cat.png"));
  const std::string cover = Bytes(Fixture("uploads/2021/03/cover.png"));
  const std::string cat_file =
      "media/0bea5cdae38ba4b264f48d58f9d9d9db745ee66d021db66f280b8d50a8ed3fc2.png";
  const std::string cover_file =
      "media/38cde640a8c23c5b3df30608d15afeb0d1680c1100eef2b86f6f9c0c689829f3.png";
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string error;
  };
  std::string bad_title = json;
  const std::string title = "\"title\" : \"Привет, мир\"";
  ASSERT_NE(bad_title.find(title), std::string::npos);
  bad_title.replace(bad_title.find(title), title.size(), "\"title\" : null");
  const std::vector<Case> cases = {
      {"not ours",
       {{"blog.json", "{\"format\":\"other\"}"}},
       "not an export of this blog: blog.json has no \"format\": \"quorvale-export\""},
      {"no blog.json first",
       {{cat_file, cat}, {"blog.json", json}},
       "not an export of this blog: its first file is not blog.json"},
      {"a picture missing",
       {{"blog.json", json}, {cat_file, cat}},
       "the archive lacks " + cover_file + ", which blog.json names"},
      {"bytes of another kind",
       {{"blog.json", json}, {cat_file, "GIF89a..."}},
       cat_file + " is not the image/png picture blog.json says"},
      {"a file of its own",
       {{"blog.json", json}, {"../../etc/passwd", "x"}},
       "not an export of this blog: \"../../etc/passwd\" is no picture blog.json names"},
      {"a record that does not fit",
       {{"blog.json", bad_title}, {cat_file, cat}, {cover_file, cover}},
       "blog.json: article " + Scalar("SELECT id FROM article WHERE url = 'privet-mir'") +
           ": ERROR: null value in column \"title\" of relation \"article\" violates not-null "
           "constraint (SQLSTATE 23502)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string archive;
    auto writer = platform::tar::Writer::ToMemory(archive, 1 << 20);
    for (const auto& [name, bytes] : c.files) ASSERT_TRUE(writer->Add(name, bytes));
    ASSERT_TRUE(writer->Finish());
    const fs::path file = Dir() / "bad.tar.gz";
    std::ofstream(file, std::ios::binary) << archive;
    const auto run = RunWith(Dir() / "fresh.env", {"import", "archive", file.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "import archive: " + c.error + "\n");
    auto count = fresh_->Query(
        "SELECT (SELECT count(*) FROM article) + (SELECT count(*) FROM tag) "
        "+ (SELECT count(*) FROM media)");
    ASSERT_TRUE(count);
    EXPECT_EQ((*count)[0][0], "0");
  }
  const auto not_gzip =
      RunWith(Dir() / "fresh.env", {"import", "archive", Fixture("small.wxr").string()});
  EXPECT_EQ(not_gzip.status, 1);
  EXPECT_EQ(not_gzip.err, "import archive: archive: not gzip data\n");
}

}  // namespace
}  // namespace blog::tests::moving
