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

// Opened in binary mode so that the bytes come back untouched. A file that cannot be opened gives
// an empty string, not an error.
std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using Files = std::vector<std::pair<std::string, std::string>>;

// An archive's files, names and bytes, in order.
Files Entries(const std::string& archive) {
  // Next gives three outcomes: an error, an end of the archive, or a file. The first two both end
  // the list, so a damaged archive comes back as a shorter list, and callers notice it by checking
  // the size or the names.
  auto reader = platform::tar::Reader::FromMemory(archive);
  Files files;
  while (true) {
    auto next = reader->Next();
    if (!next || !*next) return files;
    // Read takes the bytes of the file that Next has just moved to, so the two calls must
    // alternate. A failed Read also ends the list early.
    auto bytes = reader->Read(1 << 20);
    if (!bytes) return files;
    files.emplace_back((*next)->name, std::move(*bytes));
  }
}

std::vector<std::string> Names(const std::string& archive) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : Entries(archive)) names.push_back(name);
  return names;
}

// Works with two databases: db_ from the base class holds the blog that is exported, and fresh_ is
// the empty one that archives are restored into. Run uses the first, RunWith with fresh.env the
// second.
class ArchiveTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function. Without this check the
    // code below would go on with no folder, and fresh.env would be written to the current
    // directory.
    if (HasFatalFailure()) return;
    auto fresh = TestDatabase::Create("moving_fresh");
    ASSERT_TRUE(fresh) << fresh.error().Text();
    fresh_.emplace(std::move(*fresh));
    WriteSettings(*fresh_, Dir() / "fresh.env");
  }

  // A blog with something of every kind: imported articles with their pictures, tags and
  // origins, a revision, a draft's dates, an article written here without a source.
  void FillBlog() {
    // Must come first: the statements below find the article and the tag by address, and an INSERT
    // ... SELECT that matches no row inserts nothing without an error.
    ASSERT_EQ(Run({"import", "wordpress", Fixture("small.wxr").string(), "--media",
                   Fixture("uploads").string()})
                  .status,
              0);
    // The text is chosen to strain the escaping in blog.json: guillemets, real newlines, a
    // backslash followed by n, and double quotes. The time has microseconds and an offset:
    // 01:02:03.456789+03 on 6 March is 22:02:03.456789 UTC on 5 March, the value the restore is
    // checked for.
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

  // Optional because the database is made in SetUp, where a failure can be reported as a test
  // failure.
  std::optional<TestDatabase> fresh_;
};

// Goes round the full circle: export from db_, restore into fresh_, export from fresh_, then
// compare the two archives and, after that, the rows themselves.
TEST_F(ArchiveTest, ExportRestoreExportGivesTheSameBytes) {
  FillBlog();
  const fs::path first = Dir() / "first.tar.gz", second = Dir() / "second.tar.gz";
  const auto exported = Run({"export", first.string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // The five imported articles and the one added by hand make 6.
  EXPECT_EQ(exported.out, "выгрузка: 1 из 2\nвыгрузка: 2 из 2\nВыгружено в " + first.string() +
                              ": статей 6, тегов 2, картинок 2\n");
  const auto restored = RunWith(Dir() / "fresh.env", {"import", "archive", first.string()});
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_NE(restored.out.find("Статей создано: 6, обновлено: 0, без изменений: 0, пропущено: 0; "
                              "тегов создано: 2; картинок сохранено: 2, не найдено: 0"),
            std::string::npos)
      << restored.out;
  ASSERT_EQ(RunWith(Dir() / "fresh.env", {"export", second.string()}).status, 0);
  // The archives are compared whole, so a time of export in a header or rows in an unstable order
  // would fail here, not just lost data.
  const std::string a = Bytes(first), b = Bytes(second);
  EXPECT_EQ(a, b);
  // Each picture with its copies (a WebP at its own width, the share image), by hash.
  EXPECT_EQ(
      Names(a),
      (std::vector<std::string>{
          "blog.json", "media/1f36875ea4ad667a206918346a6e0ec614363d878ae87e62f7b3c4aef1797016.png",
          "media/1f36875ea4ad667a206918346a6e0ec614363d878ae87e62f7b3c4aef1797016-1.webp",
          "media/1f36875ea4ad667a206918346a6e0ec614363d878ae87e62f7b3c4aef1797016-share.jpg",
          "media/7e7a3ba15688a7a38524da46bf675ce14b7e3b9b56a5bee1cf516de01ec6b86e.png",
          "media/7e7a3ba15688a7a38524da46bf675ce14b7e3b9b56a5bee1cf516de01ec6b86e-1.webp",
          "media/7e7a3ba15688a7a38524da46bf675ce14b7e3b9b56a5bee1cf516de01ec6b86e-share.jpg"}));
  // The pictures' facts and copies came back as they were.
  const std::string media =
      "SELECT string_agg(concat_ws(' ', m.hash, m.name, m.width, m.height, m.alt, m.processed, "
      "(SELECT string_agg(concat_ws(' ', v.kind, v.type, v.width, v.height, md5(v.bytes)), ',' "
      "ORDER BY v.kind, v.type, v.width) FROM media_variant v WHERE v.hash = m.hash)), ';' ORDER "
      "BY m.hash) FROM media m";
  // The same query runs on both databases. Both aggregates have an ORDER BY, so equal rows give
  // equal strings, and md5 stands in for the copies' bytes.
  auto restored_media = fresh_->Query(media);
  ASSERT_TRUE(restored_media);
  EXPECT_EQ((*restored_media)[0][0], Scalar(media));
  // Two blogs without pictures would also compare equal, so this makes sure that the string really
  // describes the cat, 1 by 1 pixel.
  EXPECT_NE(Scalar(media).find(" cat.png 1 1 "), std::string::npos) << Scalar(media);
  // The fresh blog holds the same rows, and hands out ids after the restored ones.
  auto rows = fresh_->Query(
      "SELECT a.id::text, a.url, a.updated_at AT TIME ZONE 'UTC', r.title, r.source, "
      "r.saved_at AT TIME ZONE 'UTC' FROM article a JOIN article_revision r ON r.article_id = "
      "a.id");
  ASSERT_TRUE(rows);
  // The article keeps its id from the first database, which is why the expected id is read from
  // there and not written as a number.
  EXPECT_EQ(*rows, (Table{{Scalar("SELECT id FROM article WHERE url = 'privet-mir'"), "privet-mir",
                           "2021-03-07 10:00:00.5", "Старое «название»", "# Было\n\n\\n \"x\"",
                           "2021-03-05 22:02:03.456789"}}));
  auto redirects = fresh_->Query(
      "SELECT u.url, a.url FROM article_old_url u JOIN article a ON a.id = u.article_id UNION ALL "
      "SELECT u.url, t.url FROM tag_old_url u JOIN tag t ON t.id = u.tag_id ORDER BY 1");
  ASSERT_TRUE(redirects);
  EXPECT_EQ(*redirects,
            (Table{{"databases", "bazy"}, {"hello", "privet-mir"}, {"privet", "privet-mir"}}));
  // The restored tags bring their ids 1 and 2 with them. The next insert must get 3: a sequence
  // left at its start would hand out an id already in use.
  ASSERT_TRUE(fresh_->Exec("INSERT INTO tag (url, tag) VALUES ('new', 'Новый')"));
  auto id = fresh_->Query("SELECT id FROM tag WHERE url = 'new'");
  ASSERT_TRUE(id);
  EXPECT_EQ((*id)[0][0], "3");
}

TEST_F(ArchiveTest, ARestoreNeedsAnEmptyBlogAndAnArchiveOfOurs) {
  FillBlog();
  const fs::path good = Dir() / "good.tar.gz";
  ASSERT_EQ(Run({"export", good.string()}).status, 0);
  // Restoring into the exported blog itself: 6 articles, 2 tags and 2 pictures make the 10 in the
  // message.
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
  // The exported pictures: the cover's three files, then the cat's.
  const Files files = Entries(exported);
  // blog.json and two pictures with three files each make 7. Checked before the ranges below are
  // cut, which would otherwise run past the end.
  ASSERT_EQ(files.size(), 7u);
  const Files cover(files.begin() + 1, files.begin() + 4), cat(files.begin() + 4, files.end());
  const std::string& cat_file = cat[0].first;
  // Takes the head by value, so the lists passed in stay as they are. Calls can be nested to join
  // three parts.
  auto with = [&](Files head, const Files& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // The files to pack, in order, and the error expected after the "import archive: " prefix.
  struct Case {
    std::string name;
    Files files;
    std::string error;
  };
  std::string bad_title = json;
  const std::string title = "\"title\" : \"Привет, мир\"";
  // replace would throw on a position of npos, so a change in how the JSON is spaced shows up here
  // as a plain failure.
  ASSERT_NE(bad_title.find(title), std::string::npos);
  bad_title.replace(bad_title.find(title), title.size(), "\"title\" : null");
  // The cases also fix the order of the checks. An archive with only the cat's file lacks the
  // cover too, yet the error is about the wrong kind of bytes. With all the cover's files gone,
  // the error names the WebP copy, whose name sorts before the .png because '-' comes before '.'.
  // The last case has all its files, so only the database can refuse it.
  const std::vector<Case> cases = {
      {"not ours",
       {{"blog.json", "{\"format\":\"other\"}"}},
       "not an export of this blog: blog.json has no \"format\": \"quorvale-export\""},
      {"no blog.json first", with(cat, {{"blog.json", json}}),
       "not an export of this blog: its first file is not blog.json"},
      {"a picture missing", with({{"blog.json", json}}, cat),
       "the archive lacks " + cover[1].first + ", which blog.json names"},
      {"a copy missing", with(with({{"blog.json", json}}, cover), {cat[0], cat[2]}),
       "the archive lacks " + cat[1].first + ", which blog.json names"},
      {"bytes of another kind",
       {{"blog.json", json}, {cat_file, "GIF89a..."}},
       cat_file + " is not the image/png picture blog.json says"},
      {"a copy's bytes of another kind",
       with({{"blog.json", json}}, {cover[0], {cover[1].first, cover[0].second}}),
       cover[1].first + " is not the image/webp picture blog.json says"},
      {"a file of its own",
       {{"blog.json", json}, {"../../etc/passwd", "x"}},
       "not an export of this blog: \"../../etc/passwd\" is no picture blog.json names"},
      {"a record that does not fit", with(with({{"blog.json", bad_title}}, cover), cat),
       "blog.json: article " + Scalar("SELECT id FROM article WHERE url = 'privet-mir'") +
           ": ERROR: null value in column \"title\" of relation \"article\" violates not-null "
           "constraint (SQLSTATE 23502)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string archive;
    // The writer fills the string declared above, which is ready to save only after Finish.
    auto writer = platform::tar::Writer::ToMemory(archive, 1 << 20);
    for (const auto& [name, bytes] : c.files) ASSERT_TRUE(writer->Add(name, bytes));
    ASSERT_TRUE(writer->Finish());
    const fs::path file = Dir() / "bad.tar.gz";
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the command starts.
    std::ofstream(file, std::ios::binary) << archive;
    const auto run = RunWith(Dir() / "fresh.env", {"import", "archive", file.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "import archive: " + c.error + "\n");
    // The three counts cannot be negative, so a sum of 0 means that each table is empty. It also
    // leaves the database ready for the next case, which needs an empty blog.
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
