// `app media refresh` against the real database, beside a running server: pictures stored
// before there was processing are processed in place (metadata gone, upright, copies made,
// the address kept), articles stored before get their pictures' markup without counting as
// changed, a picture that is no picture is left and reported, --dry-run writes nothing, a
// second run finds nothing to do, and the running server lets go of the old bytes it kept.

#include <string>

#include "platform/digest/sha256.h"
#include "platform/picture/testing/fixtures.h"
#include "tests/admin/admin_fixture.h"

namespace blog::tests::admin {
namespace {

using platform::picture::Format;
namespace fixtures = platform::picture::testing;

class MediaRefresh : public AdminTest {
 protected:
  // A row as uploads were stored before processing: the file's own bytes, no size known.
  std::string StoreUnprocessed(const std::string& bytes, const std::string& type) {
    const std::string hash = platform::digest::SHA256Hex(bytes);
    Exec("INSERT INTO media (hash, type, size, bytes) VALUES ('" + hash + "', '" + type + "', " +
         std::to_string(bytes.size()) + ", decode('" + platform::digest::Hex(bytes) + "', 'hex'))");
    return hash;
  }
  CommandRun Refresh(std::vector<std::string> flags = {}) {
    std::vector<std::string> words = {"media", "refresh"};
    words.insert(words.end(), flags.begin(), flags.end());
    auto run = AppProcess::RunCommand({.settings = Settings()}, words);
    EXPECT_TRUE(run) << run.error().Text();
    return run ? *run : CommandRun{};
  }
};

TEST_F(MediaRefresh, OldPicturesAreProcessedInPlaceAndOldArticlesGetTheirMarkup) {
  const std::string photo = fixtures::WithSegments(fixtures::TwoColour(Format::kJPEG, 2000, 1500),
                                                   {fixtures::ExifSegment(6, "secret-old")});
  const std::string hash = StoreUnprocessed(photo, "image/jpeg");
  const std::string address = "/media/" + hash + ".jpg";
  const auto id = InsertArticle("old", "Старая статья");
  Exec("UPDATE article SET text = '<p><img src=\"" + address + "\" alt=\"\"></p>', image = '" +
       address + "' WHERE id = " + std::to_string(id));
  const std::string updated = Scalar("SELECT coalesce(updated_at::text, '') FROM article");
  // The running server keeps the old bytes in memory once asked.
  ASSERT_TRUE(Contains(Public(address).body, "secret-old"));
  ASSERT_FALSE(Contains(Public("/article/old").body, "srcset"));

  auto dry = Refresh({"--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(Contains(dry.out, "ничего не записано")) << dry.out;
  EXPECT_TRUE(Contains(dry.out, "картинок к обработке 1")) << dry.out;
  EXPECT_EQ(Scalar("SELECT processed FROM media"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM media_variant"), "0");

  auto run = Refresh();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "картинок обработано 1, не обработано 0; статей обновлено 1"))
      << run.out;
  EXPECT_EQ(Scalar("SELECT hash || ' ' || processed || ' ' || width || 'x' || height FROM media"),
            hash + " 1 1500x2000")
      << "the same address, upright";
  EXPECT_EQ(Scalar("SELECT count(*) FROM media_variant WHERE hash = '" + hash + "'"), "6");
  const std::string text = Scalar("SELECT text FROM article");
  EXPECT_TRUE(Contains(text, "srcset=\"/media/" + hash + "-480.jpg 480w")) << text;
  EXPECT_EQ(Scalar("SELECT coalesce(updated_at::text, '') FROM article"), updated)
      << "the owner changed nothing";

  // The running server serves the clean picture and the new page at once.
  auto served = Public(address);
  EXPECT_FALSE(Contains(served.body, "secret-old"));
  EXPECT_FALSE(Contains(served.body, "Exif"));
  EXPECT_EQ(fixtures::Read(served.body)->width, 1500);
  EXPECT_TRUE(Contains(Public("/article/old").body, "srcset=\"/media/" + hash + "-480.webp"));

  auto again = Refresh();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(Contains(again.out,
                       "картинок обработано 0, не обработано 0; статей обновлено 0, "
                       "без изменений 1"))
      << again.out;
}

TEST_F(MediaRefresh, APictureThatIsNoneIsLeftAndReported) {
  const std::string junk = StoreUnprocessed("GIF89a" + std::string(100, '\0'), "image/gif");
  auto run = Refresh();
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "картинка оставлена как была: " + junk + ": Файл не читается"))
      << run.err;
  EXPECT_TRUE(Contains(run.out, "не обработано 1")) << run.out;
  EXPECT_EQ(Scalar("SELECT processed || ' ' || size FROM media"), "0 106");
  // Words that name no command: the usage, status 2.
  auto unknown = AppProcess::RunCommand({.settings = Settings()}, {"media", "polish"});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 2);
  EXPECT_TRUE(Contains(unknown->err, "usage: app -config PATH ")) << unknown->err;
  EXPECT_TRUE(Contains(unknown->err, "app -config PATH media refresh [--dry-run]\n"))
      << unknown->err;
}

}  // namespace
}  // namespace blog::tests::admin
