// A database whose disk is full: the tables the editors write live in a tablespace of the
// test's own cluster on a small file system (a tmpfs the test mounts), which the test fills.
// A save keeps its form and says why in Russian (status 507), an upload says so too, and the
// owner gets one mail for the episode.

#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

#include "platform/picture/testing/fixtures.h"
#include "tests/faults/fault_site.h"
#include "tests/smtp/support.h"
#include "tests/support/form_encoding.h"

namespace blog::tests::faults {
namespace {

// A real picture: an upload is decoded before it is stored.
std::string PNG() {
  return platform::picture::testing::TwoColour(platform::picture::Format::kPNG, 16, 8);
}

// A tmpfs of 4 MiB, owned by the cluster's system user, unmounted when it goes away.
class SmallDisk {
 public:
  SmallDisk()
      : path_(std::filesystem::temp_directory_path() /
              ("quorvale-small-disk." + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
    // Under root, scripts/pg runs the cluster as "blogpg" (initdb refuses root).
    const passwd* owner = ::getuid() == 0 ? ::getpwnam("blogpg") : ::getpwuid(::getuid());
    if (owner == nullptr) return;
    const std::string options = "size=4m,mode=0700,uid=" + std::to_string(owner->pw_uid);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  bool Mounted() const { return mounted_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
};

// Moves every table the editors write (with its indexes and TOAST) into a tablespace on
// `disk`, then fills the tablespace until the server says it has no space.
void FillUnder(FaultSite& site, const SmallDisk& disk) {
  site.Exec("CREATE TABLESPACE small LOCATION '" + disk.Path().string() + "'");
  for (const std::string table : {"article", "article_tag", "article_source", "tag", "media"}) {
    site.Exec("ALTER TABLE " + table + " SET TABLESPACE small");
    auto indexes =
        site.Db().Query("SELECT indexname FROM pg_indexes WHERE tablename = '" + table + "'");
    ASSERT_TRUE(indexes);
    for (const auto& row : *indexes) site.Exec("ALTER INDEX " + row[0] + " SET TABLESPACE small");
  }
  site.Exec("CREATE TABLE filler (b text) TABLESPACE small");
  site.Exec("ALTER TABLE filler ALTER b SET STORAGE EXTERNAL");
  for (int i = 0;; ++i) {
    auto filled = site.Db().Exec(
        "INSERT INTO filler SELECT string_agg(md5(random()::text), '') FROM generate_series(1, "
        "2000)");
    if (!filled) {
      ASSERT_TRUE(Contains(filled.error().Text(), "No space left on device"))
          << filled.error().Text();
      return;
    }
    ASSERT_LT(i, 1000) << "the tablespace never filled";
  }
}

TEST(DiskFull, ASaveKeepsItsFormAndTheOwnerGetsOneMail) {
  SmallDisk disk;
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN)";
  smtp_test::TempDir mail;
  smtp_test::ServerProcess smtp(
      "aiosmtpd_server.py", {"--out", mail.Path(), "--user", "robot@quorvale.test", "--password",
                             "mail-pass", "--standard-login"});
  auto started = FaultSite::Start({{"SMTP_HOST", "127.0.0.1"},
                                   {"SMTP_PORT", std::to_string(smtp.Port())},
                                   {"SMTP_USER", "robot@quorvale.test"},
                                   {"SMTP_PASSWORD", "mail-pass"},
                                   {"ERRORS_EMAIL", "errors@quorvale.test"}});
  ASSERT_TRUE(started) << started.error().Text();
  FaultSite& site = **started;
  FillUnder(site, disk);
  if (HasFatalFailure()) return;

  // Two saves: each keeps what was typed and says why, in Russian.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Response r = site.AdminPost("/admin/article/add", ArticleForm("novaya", "Новая статья"));
    EXPECT_EQ(r.status, 507) << r.body;
    EXPECT_TRUE(Contains(r.body, "закончилось место на диске")) << r.body;
    EXPECT_TRUE(Contains(r.body, "value=\"Новая статья\"")) << r.body;
    EXPECT_TRUE(Contains(r.body, "value=\"novaya\"")) << r.body;
  }
  EXPECT_EQ(site.Scalar("SELECT count(*) FROM article"), "0");
  // An upload from the editor's button (JSON) says so as well.
  platform::http::testing::Request upload{.method = "POST", .target = "/admin/media"};
  upload.headers = {{"Authorization", std::string(kAuthorization)},
                    {"Accept", "application/json"},
                    {"Content-Type", "multipart/form-data; boundary=b0undary"}};
  upload.body =
      "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
      "Content-Type: image/png\r\n\r\n" +
      PNG() + "\r\n--b0undary--\r\n";
  auto uploaded = platform::http::testing::Do(site.Port(), upload);
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(uploaded->status, 507) << uploaded->body;
  EXPECT_TRUE(Contains(uploaded->body,
                       "{\"error\":\"Картинка не загружена: на сервере базы данных "
                       "закончилось место на диске.\"}"))
      << uploaded->body;

  EXPECT_TRUE(Contains(site.App().Stderr(), "database disk full: ")) << site.App().Stderr();
  const auto first = std::filesystem::path(mail.Path()) / "message-1.eml";
  ASSERT_TRUE(Eventually([&] { return smtp_test::FileExists(first); }));
  EXPECT_TRUE(Contains(smtp_test::ReadFile(first), "database disk full: "));
  EXPECT_EQ(site.Metric("quorvale_error_mails_sent_total"), 1.0);
  site.Exec("DROP TABLE filler");
}

}  // namespace
}  // namespace blog::tests::faults
