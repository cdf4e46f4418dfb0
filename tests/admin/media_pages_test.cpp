// Pictures on the public pages, through the real server: a saved article's pictures come with
// their copies for every screen (in Markdown and HTML alike), covers on the article page and
// the cards likewise, and the share image of an uploaded cover, or of a file of the site's own
// such as an SVG, is the page's og:image with its size and text.

#include <string>

#include "platform/picture/testing/fixtures.h"
#include "tests/admin/admin_fixture.h"

namespace blog::tests::admin {
namespace {

using platform::picture::Format;
namespace fixtures = platform::picture::testing;

class MediaPages : public AdminTest {
 protected:
  // Uploads a picture and gives its hash.
  std::string Upload(const std::string& bytes) {
    const std::string body =
        "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.jpg\"\r\n\r\n" +
        bytes + "\r\n--b0undary--\r\n";
    auto r = Send("POST", "/admin/media", body,
                  {{"Content-Type", "multipart/form-data; boundary=b0undary"},
                   {"Accept", "application/json"}});
    EXPECT_EQ(r.status, 200) << r.body;
    const std::size_t at = r.body.find("\"hash\":\"");
    return at == std::string::npos ? "" : r.body.substr(at + 8, 64);
  }
  // A valid form of a published article with these fields changed.
  static Fields Form(const std::string& url, const Fields& changes) {
    Fields form = ValidArticle(url);
    for (const auto& [name, value] : changes) {
      bool found = false;
      for (auto& [n, v] : form) {
        if (n == name) {
          v = value;
          found = true;
        }
      }
      if (!found) form.emplace_back(name, value);
    }
    return form;
  }
  void AddArticle(const std::string& url, const Fields& changes) {
    auto r = Post("/admin/article/add", Form(url, changes));
    ASSERT_EQ(r.status, 302) << r.body;
  }
  // The origin pages are made for: the test client's Host.
  static std::string Origin() { return "http://127.0.0.1"; }
};

// The copies of a 2000×1000 JPEG, as srcset lists them.
std::string JPEGs(const std::string& h) {
  return "/media/" + h + "-480.jpg 480w, /media/" + h + "-960.jpg 960w, /media/" + h +
         "-1600.jpg 1600w";
}
std::string WebPs(const std::string& h) {
  return "/media/" + h + "-480.webp 480w, /media/" + h + "-960.webp 960w, /media/" + h +
         "-1600.webp 1600w";
}

TEST_F(MediaPages, ASavedArticlesPicturesAndCoverComeWithTheirCopies) {
  const std::string h = Upload(fixtures::TwoColour(Format::kJPEG, 2000, 1000));
  ASSERT_EQ(Post("/admin/media/alt/" + h, {{"alt", "Закат над морем"}}).status, 302);
  const std::string picture = "/media/" + h + ".jpg";
  AddArticle("markdown-pictures", {{"format", "markdown"},
                                   {"text", "Абзац.\n\n![Красное и синее](" + picture + ")\n"},
                                   {"image", picture}});
  AddArticle("html-pictures", {{"text", "<p>Абзац.</p><img src=\"" + picture + "\">"}});

  // Stored with the markup, lazy under the cover; the author's text in Markdown, the stored
  // one where the author gave none.
  const std::string markdown = Scalar("SELECT text FROM article WHERE url = 'markdown-pictures'");
  EXPECT_TRUE(
      Contains(markdown, "<picture><source type=\"image/webp\" srcset=\"" + WebPs(h) + "\""))
      << markdown;
  EXPECT_TRUE(Contains(markdown, "srcset=\"" + JPEGs(h) + "\""));
  EXPECT_TRUE(Contains(markdown,
                       "width=\"2000\" height=\"1000\" alt=\"Красное и синее\" "
                       "loading=\"lazy\" decoding=\"async\""))
      << markdown;
  const std::string html = Scalar("SELECT text FROM article WHERE url = 'html-pictures'");
  EXPECT_TRUE(Contains(html,
                       "width=\"2000\" height=\"1000\" alt=\"Закат над морем\" "
                       "loading=\"lazy\" decoding=\"async\"></picture>"))
      << html;
  EXPECT_EQ(Scalar("SELECT source FROM article_source s JOIN article a ON a.id = s.article_id "
                   "WHERE a.url = 'html-pictures'"),
            "<p>Абзац.</p><img src=\"" + picture + "\">")
      << "the source stays as written";

  auto page = Public("/article/markdown-pictures");
  ASSERT_EQ(page.status, 200);
  // The cover: every screen's copy, loaded first.
  EXPECT_TRUE(Contains(page.body,
                       "<figure class=\"post-picture\"><picture><source type=\"image/webp\" "
                       "srcset=\"" +
                           WebPs(h) + "\""))
      << page.body;
  EXPECT_TRUE(Contains(page.body,
                       "width=\"2000\" height=\"1000\" alt=\"Закат над морем\" "
                       "fetchpriority=\"high\">"));
  // The link preview: the share image with its size and text.
  EXPECT_TRUE(Contains(page.body, "<meta property=\"og:image\" content=\"" + Origin() + "/media/" +
                                      h +
                                      "-share.jpg\">\n<meta property=\"og:image:width\" "
                                      "content=\"1200\">\n<meta property=\"og:image:height\" "
                                      "content=\"630\">\n<meta property=\"og:image:alt\" "
                                      "content=\"Закат над морем\">"))
      << page.body;
  auto share = Public("/media/" + h + "-share.jpg");
  EXPECT_EQ(share.Header("Content-Type"), "image/jpeg");
  EXPECT_EQ(fixtures::Read(share.body)->width, 1200);

  // The cards: the first row at once.
  auto main = Public("/");
  EXPECT_TRUE(Contains(main.body,
                       "<a class=\"card-picture\" href=\"/article/markdown-pictures\" "
                       "tabindex=\"-1\" aria-hidden=\"true\"><picture>"))
      << main.body;
  EXPECT_FALSE(Contains(main.body, "fetchpriority")) << "only an article's own cover";
}

TEST_F(MediaPages, AnAltTextChangeReachesTheCachedPages) {
  const std::string h = Upload(fixtures::TwoColour(Format::kPNG, 800, 400));
  AddArticle("cover", {{"image", "/media/" + h + ".png"}});
  ASSERT_TRUE(Contains(Public("/article/cover").body,
                       "<meta property=\"og:image:alt\" content=\"Заметка cover\">"))
      << "no text yet: the title";
  ASSERT_EQ(Post("/admin/media/alt/" + h, {{"alt", "Схема"}}).status, 302);
  const std::string page = Public("/article/cover").body;
  EXPECT_TRUE(Contains(page, "<meta property=\"og:image:alt\" content=\"Схема\">"));
  EXPECT_TRUE(Contains(page, "<meta name=\"twitter:image\" content=\"" + Origin() + "/media/" + h +
                                 "-share.jpg\">\n<meta name=\"twitter:image:alt\" "
                                 "content=\"Схема\">"))
      << page;
}

TEST_F(MediaPages, AnSVGCoverOfTheSitesOwnIsSharedAsAJPEG) {
  AddArticle("svg-cover", {{"image", "/img/articles/linux-toolbox.svg"}});
  ASSERT_EQ(
      Scalar("SELECT count(*) FROM share_image WHERE cover = '/img/articles/linux-toolbox.svg'"),
      "1");
  const std::string hash =
      Scalar("SELECT hash FROM share_image WHERE cover = '/img/articles/linux-toolbox.svg'");
  auto page = Public("/article/svg-cover");
  EXPECT_TRUE(Contains(page.body, "<meta property=\"og:image\" content=\"" + Origin() +
                                      "/media/share-" + hash +
                                      ".jpg\">\n<meta property=\"og:image:width\" "
                                      "content=\"1200\">"))
      << page.body;
  // The cover itself shows as it always did.
  EXPECT_TRUE(Contains(page.body, "<img src=\"/img/articles/linux-toolbox.svg\" alt=\"\""));
  auto share = Public("/media/share-" + hash + ".jpg");
  ASSERT_EQ(share.status, 200);
  EXPECT_EQ(share.Header("Content-Type"), "image/jpeg");
  auto read = fixtures::Read(share.body);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->width, 1200);
  EXPECT_EQ(read->height, 630);
  // Saved again with the same file: nothing is made again.
  MarkLog();
  auto edit =
      Post("/admin/article/edit/" + Scalar("SELECT id FROM article WHERE url = 'svg-cover'"),
           Form("svg-cover", {{"image", "/img/articles/linux-toolbox.svg"}}));
  EXPECT_EQ(edit.status, 302);
  EXPECT_FALSE(StatementsStartingWith("SELECT cover, source_hash").empty()) << "it looked";
  EXPECT_TRUE(StatementsStartingWith("INSERT INTO share_image").empty());
  // A cover that names no file of the site, or none that is a picture, has none; the save
  // goes on.
  AddArticle("missing-cover", {{"image", "/img/no-such-file.png"}});
  AddArticle("css-cover", {{"image", "/css/style.css"}});
  EXPECT_EQ(Scalar("SELECT count(*) FROM share_image"), "1");
  // The same file under another address has the same share image, made for it too.
  AddArticle("svg-cover-again", {{"image", "/img/articles/linux-toolbox.svg?v=2"}});
  EXPECT_EQ(Scalar("SELECT hash FROM share_image WHERE cover = "
                   "'/img/articles/linux-toolbox.svg?v=2'"),
            hash);
  EXPECT_TRUE(Contains(
      Public("/article/svg-cover-again").body,
      "<meta property=\"og:image\" content=\"" + Origin() + "/media/share-" + hash + ".jpg\">"));
  EXPECT_EQ(Public("/media/share-" + hash + ".jpg").body, share.body);
}

// An address with a comma in its query names the same file, and its share image is found
// like any other's: on the page, and when it is saved again.
TEST_F(MediaPages, ACoverAddressWithACommaFindsItsShareImage) {
  const std::string cover = "/img/articles/linux-toolbox.svg?v=1,2";
  AddArticle("comma-cover", {{"image", cover}});
  const std::string hash = Scalar("SELECT hash FROM share_image WHERE cover = '" + cover + "'");
  ASSERT_EQ(hash.size(), 64u);
  EXPECT_TRUE(Contains(
      Public("/article/comma-cover").body,
      "<meta property=\"og:image\" content=\"" + Origin() + "/media/share-" + hash + ".jpg\">"));
  MarkLog();
  auto edit =
      Post("/admin/article/edit/" + Scalar("SELECT id FROM article WHERE url = 'comma-cover'"),
           Form("comma-cover", {{"image", cover}}));
  EXPECT_EQ(edit.status, 302);
  EXPECT_TRUE(StatementsStartingWith("INSERT INTO share_image").empty());
}

}  // namespace
}  // namespace blog::tests::admin
