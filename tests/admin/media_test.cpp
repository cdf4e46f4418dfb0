// Uploaded pictures through the real server and database, with real files made by the tests:
// what is accepted (by the file's own bytes, and only when it decodes in full), what is
// refused and with which status, what is left of a phone photo's metadata (nothing, in the
// picture and in every copy), the copies' sizes and types each at its own address, one row
// per content, the public answers' headers and 304, the list with the articles that use a
// file, alternative texts, and removal of unused files only.

#include <cctype>
#include <string>
#include <string_view>

#include "platform/digest/sha256.h"
#include "platform/picture/testing/fixtures.h"
#include "tests/admin/admin_fixture.h"

namespace blog::tests::admin {
namespace {

using namespace std::string_literals;
using platform::picture::Format;
namespace fixtures = platform::picture::testing;

// A script inside makes this a picture that could run code if it were served.
// RefusalsAreRussianWithTheirStatusAndStoreNothing sends it plain and again behind a line break
// under a PNG name; both must get the same answer.
const std::string kSVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>";

// One part of a multipart form. An empty filename or type leaves its header text out of the body,
// so {"other", "", "", "x"} is a plain form field.
struct Part {
  std::string name, filename, type, bytes;
};

// Joins the parts into a multipart/form-data body. The boundary is fixed, and every Content-Type
// header sent with this body has to name the same b0undary. The bytes go in as they are, so no
// part may contain the boundary itself. With no parts only the closing boundary is left.
std::string MultipartBody(const std::vector<Part>& parts) {
  std::string body;
  for (const Part& p : parts) {
    body += "--b0undary\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    // Left out altogether when empty, rather than sent as filename="".
    if (!p.filename.empty()) body += "; filename=\"" + p.filename + "\"";
    body += "\r\n";
    if (!p.type.empty()) body += "Content-Type: " + p.type + "\r\n";
    body += "\r\n" + p.bytes + "\r\n";
  }
  return body + "--b0undary--\r\n";
}

// The text of the JSON member `name` (a string or a number) in `json`, as written.
std::string Member(const std::string& json, const std::string& name) {
  // The quotes and the colon are part of the key, so "name" does not match inside "filename". The
  // first match in the text wins, at whatever depth, and the JSON must have no space after the
  // colon.
  const std::string key = "\"" + name + "\":";
  const std::size_t at = json.find(key);
  // A missing member gives the same "" as an empty string, so a test that cares about the
  // difference has to look at the body.
  if (at == std::string::npos) return "";
  std::size_t start = at + key.size();
  // A string runs to the next quote, with no regard for escapes, so it suits values without quotes
  // inside. Anything else runs to the next comma or brace: in {"width":64,"height":32} the width
  // is "64", and a boolean comes back as "true" or "false".
  if (json[start] == '"') {
    ++start;
    return json.substr(start, json.find('"', start) - start);
  }
  return json.substr(start, json.find_first_of(",}", start) - start);
}

// Uploads go through the fixture's Send, which the administration accepts;
// GuardedLikeTheRestOfTheAdministration uses the bare HTTP client where a request has to come from
// nobody.
class Media : public AdminTest {
 protected:
  // Posts one file in the field "file". `claimed` is the part's own Content-Type and is left out
  // when empty. With `json` the answer is the JSON that URLOf and HashOf read; without it a
  // refusal comes as the page. `headers` go along with the request, for instance to pose as
  // another site.
  Response Upload(const std::string& filename, const std::string& claimed, const std::string& bytes,
                  bool json = true, Headers headers = {}) {
    headers.emplace_back("Content-Type", "multipart/form-data; boundary=b0undary");
    if (json) headers.emplace_back("Accept", "application/json");
    return Send("POST", "/admin/media", MultipartBody({{"file", filename, claimed, bytes}}),
                std::move(headers));
  }
  // Empty when the upload was refused. Tests that cut the hash out of the address with substr(7,
  // 64) need a successful upload, since substr throws when it starts past the end.
  static std::string URLOf(const Response& r) { return Member(r.body, "url"); }
  static std::string HashOf(const Response& r) { return Member(r.body, "hash"); }
  // The stored bytes as hex text, to be compared with platform::digest::Hex of a served body.
  std::string Stored(const std::string& hash) {
    return Scalar("SELECT encode(bytes, 'hex') FROM media WHERE hash = '" + hash + "'");
  }
};

TEST_F(Media, TypesAreToldByTheBytesNotByTheNameOrTheClaim) {
  struct Case {
    // `format` says what the bytes really are, `filename` and `claimed` what the sender says,
    // `type` and `extension` what the server must make of them.
    Format format;
    std::string filename, claimed, type, extension;
  } cases[] = {
      {Format::kPNG, "photo.jpg", "image/jpeg", "image/png", "png"},
      {Format::kJPEG, "picture.png", "image/png", "image/jpeg", "jpg"},
      {Format::kGIF, "anim", "", "image/gif", "gif"},
      {Format::kWebP, "x.svg", "image/svg+xml", "image/webp", "webp"},
      {Format::kAVIF, "x.avif", "application/octet-stream", "image/avif", "avif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string bytes = fixtures::TwoColour(c.format, 64, 32);
    auto r = Upload(c.filename, c.claimed, bytes);
    EXPECT_EQ(r.status, 200) << r.body;
    const std::string url = URLOf(r);
    EXPECT_TRUE(url.starts_with("/media/") && url.ends_with("." + c.extension)) << r.body;
    EXPECT_EQ(Member(r.body, "type"), c.type);
    EXPECT_EQ(Member(r.body, "new"), "true");
    EXPECT_EQ(Member(r.body, "width"), "64");
    EXPECT_EQ(Member(r.body, "height"), "32");
    EXPECT_EQ(Member(r.body, "name"), c.filename);
    // The row keeps the sender's name even where it contradicts the type: the first case reads
    // "image/png 64x32 photo.jpg".
    EXPECT_EQ(Scalar("SELECT type || ' ' || width || 'x' || height || ' ' || name FROM media "
                     "WHERE hash = '" +
                     HashOf(r) + "'"),
              c.type + " 64x32 " + c.filename);

    auto served = Public(url);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.Header("Content-Type"), c.type);
    // What is served is compared with what is stored, not with what was sent; only for the GIF
    // below must the sent bytes come back unchanged.
    EXPECT_EQ(platform::digest::Hex(served.body), Stored(HashOf(r)));
    auto read = fixtures::Read(served.body);
    // Stops the whole test, not only this case, because the next line dereferences the result.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 64);
    // A GIF keeps its frames as they were sent.
    if (c.format == Format::kGIF) {
      EXPECT_EQ(served.body, bytes);
    }
  }
}

// Three kinds of metadata are planted, each with a text that starts with "secret-", and every
// address the upload gave rise to is then fetched and searched.
TEST_F(Media, APhonePhotoIsServedUprightAndWithoutAnyOfItsMetadata) {
  const std::string photo = fixtures::WithSegments(
      fixtures::TwoColour(Format::kJPEG, 2000, 1500),
      {fixtures::ExifSegment(6, "secret-exif"), fixtures::XMPSegment("secret-xmp"),
       fixtures::CommentSegment("secret-comment")});
  auto r = Upload("IMG_2041.JPG", "image/jpeg", photo);
  ASSERT_EQ(r.status, 200) << r.body;
  // The file is 2000×1500 and comes out as 1500×2000: the sides swap, so the sizes in the answer
  // are those after turning.
  EXPECT_EQ(Member(r.body, "width"), "1500") << "turned upright";
  EXPECT_EQ(Member(r.body, "height"), "2000");
  const std::string hash = HashOf(r);
  // The picture and its share image are named by hand; the query below asks for kind 'copy' only,
  // so the share image is not listed twice.
  std::vector<std::string> addresses = {URLOf(r), "/media/" + hash + "-share.jpg"};
  for (const auto& row : Rows("SELECT type, width FROM media_variant WHERE hash = '" + hash +
                              "' AND kind = 'copy'")) {
    addresses.push_back("/media/" + hash + "-" + row[1] +
                        (row[0] == "image/webp" ? ".webp" : ".jpg"));
  }
  // The picture ends up 1500 wide, so there is no copy at 1600, and a JPEG of the full width is
  // the picture itself. The exact count also keeps the loop below from passing because the query
  // found too few copies.
  ASSERT_EQ(addresses.size(), 2u + 5u) << "JPEG at 480 and 960, WebP at 480, 960 and 1500";
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    auto served = Public(address);
    ASSERT_EQ(served.status, 200);
    // The braces hold std::string objects that live until the loop ends, so the views stay valid.
    // One search for "secret-" covers all three planted texts.
    for (std::string_view trace : {"Exif"s, "GPS"s, "secret-"s, "QuorvaleCam"s, "adobe"s}) {
      EXPECT_FALSE(Contains(served.body, trace)) << trace;
    }
    auto read = fixtures::Read(served.body);
    ASSERT_TRUE(read);
    // Asks the decoder as well, which would find metadata blocks that the plain text search cannot
    // see.
    EXPECT_FALSE(read->Has("exif-data"));
    EXPECT_FALSE(read->Has("xmp-data"));
  }
  // The marker is written in bytea's hex form so that position() searches the raw bytes. The
  // double backslash is for C++; PostgreSQL receives one.
  EXPECT_EQ(Scalar("SELECT count(*) FROM media WHERE position('\\x45786966'::bytea in bytes) > 0"),
            "0")
      << "nothing stored holds the EXIF marker either";
}

// A picture wider than the largest copy, so that every width is made in both types.
TEST_F(Media, CopiesComeAtTheirWidthsInTheirTypesEachAtItsOwnAddress) {
  auto r = Upload("wide.jpg", "image/jpeg", fixtures::TwoColour(Format::kJPEG, 3000, 2000));
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string hash = HashOf(r);
  EXPECT_EQ(Member(r.body, "thumb"), "/media/" + hash + "-480.webp");
  // Heights follow the 3:2 shape and are rounded: 1600 × 2000 / 3000 is 1066.67, so 1067. The
  // share image has a fixed 1200×630, whatever the shape of the picture.
  struct Copy {
    std::string file, type;
    int width, height;
  } copies[] = {
      {"-480.jpg", "image/jpeg", 480, 320},    {"-960.jpg", "image/jpeg", 960, 640},
      {"-1600.jpg", "image/jpeg", 1600, 1067}, {"-480.webp", "image/webp", 480, 320},
      {"-960.webp", "image/webp", 960, 640},   {"-1600.webp", "image/webp", 1600, 1067},
      {"-share.jpg", "image/jpeg", 1200, 630},
  };
  // Three widths in two types make six, and the share image is the seventh.
  EXPECT_EQ(Scalar("SELECT count(*) FROM media_variant WHERE hash = '" + hash + "'"), "7");
  for (const Copy& c : copies) {
    SCOPED_TRACE(c.file);
    const std::string address = "/media/" + hash + c.file;
    auto served = Public(address);
    ASSERT_EQ(served.status, 200);
    EXPECT_EQ(served.Header("Content-Type"), c.type);
    EXPECT_EQ(served.Header("Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(served.Header("X-Content-Type-Options"), "nosniff");
    // A copy's tag carries its ending as well as the hash, so the JPEG and the WebP of one width
    // never share a tag. The picture's own tag is the bare hash.
    EXPECT_EQ(served.Header("ETag"), "\"" + hash + c.file + "\"");
    auto read = fixtures::Read(served.body);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, c.width);
    EXPECT_EQ(read->height, c.height);
    auto again =
        platform::http::testing::Get(Port(), address, {{"If-None-Match", served.Header("ETag")}});
    EXPECT_EQ(again->status, 304);
  }
}

// The address comes from the content: the second upload has another name and still gets the first
// one's address, with "new" telling the two apart.
TEST_F(Media, TheSameFileIsStoredOnce) {
  const std::string png = fixtures::TwoColour(Format::kPNG, 40, 20);
  auto first = Upload("a.png", "image/png", png);
  auto second = Upload("other-name.png", "image/png", png);
  EXPECT_EQ(URLOf(first), URLOf(second));
  EXPECT_EQ(Member(first.body, "new"), "true");
  EXPECT_EQ(Member(second.body, "new"), "false") << second.body;
  EXPECT_EQ(Scalar("SELECT count(*) FROM media"), "1");
  // Another picture is another file.
  Upload("a.png", "image/png", fixtures::TwoColour(Format::kPNG, 41, 20));
  EXPECT_EQ(Scalar("SELECT count(*) FROM media"), "2");
}

TEST_F(Media, RefusalsAreRussianWithTheirStatusAndStoreNothing) {
  // Large enough that a file cut in half still begins as a proper PNG and fails only when it is
  // decoded.
  const std::string png = fixtures::TwoColour(Format::kPNG, 400, 300);
  // The HEIC bytes are split after \x18 because the f of "ftyp" would otherwise be read as another
  // hex digit, and the s suffix keeps the zero bytes that would end a C string. 8000 × 6250 is 50
  // million pixels, over the limit of 40. An empty file that has a name is 415, while a part
  // without a filename counts as no choice and is 400.
  struct Case {
    std::string name, filename, claimed, bytes;
    int status;
    std::string message;
  } cases[] = {
      {"SVG", "logo.svg", "image/svg+xml", kSVG, 415, "SVG не принимается"},
      {"SVG named PNG", "logo.png", "image/png", "\n" + kSVG, 415, "SVG не принимается"},
      {"text named JPEG", "a.jpg", "image/jpeg", "not a picture", 415, "не принимается"},
      {"HEIC", "a.heic", "image/heic",
       "\0\0\0\x18"
       "ftypheic\0\0\0\0mif1heic"s,
       415, "не картинка PNG, JPEG, GIF, WebP или AVIF"},
      {"truncated PNG", "cut.png", "image/png", png.substr(0, png.size() / 2), 415,
       "обрезан или повреждён"},
      {"header-only GIF", "a.gif", "image/gif", "GIF89a" + std::string(100, '\0'), 415,
       "обрезан или повреждён"},
      {"50-megapixel PNG", "huge.png", "image/png", fixtures::FlatPNG(8000, 6250), 413,
       "В картинке 50 мегапикселей, а принимается не больше 40"},
      {"empty file", "a.png", "image/png", "", 415, "Файл пуст"},
      {"no file chosen", "", "application/octet-stream", "", 400, "Выберите файл"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Upload(c.filename, c.claimed, c.bytes);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_TRUE(Contains(r.body, "\"error\":\"")) << r.body;
    // The wording is checked besides the status because several causes share one: 415 stands for
    // SVG, unknown types, damaged files and empty ones.
    EXPECT_TRUE(Contains(r.body, c.message)) << r.body;
  }
  // A form without any file part, and a form post (not JSON) that shows the page.
  auto none = Send("POST", "/admin/media", MultipartBody({{"other", "", "", "x"}}),
                   {{"Content-Type", "multipart/form-data; boundary=b0undary"}});
  EXPECT_EQ(none.status, 400);
  EXPECT_TRUE(Contains(none.body, "Выберите файл картинки")) << none.body;
  auto page = Upload("cut.png", "image/png", png.substr(0, 500), false);
  // The page keeps the status of the refusal instead of answering 200 or redirecting, and marks
  // the file field as invalid.
  EXPECT_EQ(page.status, 415);
  EXPECT_TRUE(Contains(page.body, "<h1>Картинки</h1>")) << page.body;
  EXPECT_TRUE(Contains(page.body, "обрезан или повреждён")) << page.body;
  EXPECT_TRUE(Contains(page.body, "aria-invalid=\"true\"")) << page.body;
  // A body cut short before its closing boundary: the client's error, nothing stored.
  auto cut = Send("POST", "/admin/media",
                  "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; "
                  "filename=\"a.png\"\r\n\r\n" +
                      png,
                  {{"Content-Type", "multipart/form-data; boundary=b0undary"}});
  EXPECT_EQ(cut.status, 400) << cut.body;
  EXPECT_FALSE(Contains(ServerLog(), "multipart")) << "no internal error logged: " << ServerLog();
  // Counted once for all the refusals above, since none of them may leave a row. The copies are
  // counted too, so a picture refused midway leaves nothing of itself behind.
  EXPECT_EQ(Scalar("SELECT count(*) FROM media"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM media_variant"), "0");
}

TEST_F(Media, ServedWithItsTypeNosniffLongCachingAndItsHashAsETag) {
  // A GIF, because its bytes are served as they were sent and the bodies below can be compared
  // with the original.
  const std::string gif = fixtures::AnimatedGIF(8, 4, 2);
  const std::string url = URLOf(Upload("a.gif", "image/gif", gif));
  // "/media/" is 7 characters long and the SHA-256 hash that follows is 64 hex digits.
  const std::string hash = url.substr(7, 64);
  auto r = Public(url);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "image/gif");
  EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(r.Header("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(r.Header("ETag"), "\"" + hash + "\"");
  EXPECT_FALSE(r.HasHeader("Content-Encoding"));

  // The tag alone, in its weak form, and as the second in a list. If-None-Match compares weakly,
  // so the W/ prefix makes no difference.
  for (const std::string& tag : std::vector<std::string>{"\"" + hash + "\"", "W/\"" + hash + "\"",
                                                         "\"x\", \"" + hash + "\""}) {
    SCOPED_TRACE(tag);
    auto again = platform::http::testing::Get(Port(), url, {{"If-None-Match", tag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_EQ(again->body, "");
    EXPECT_EQ(again->Header("ETag"), "\"" + hash + "\"");
  }
  // A tag that does not match gets the full answer, which shows that the 304 above depends on the
  // tag and not on the header being there.
  auto other = platform::http::testing::Get(Port(), url, {{"If-None-Match", "\"other\""}});
  EXPECT_EQ(other->status, 200);
  EXPECT_EQ(other->body, gif);

  auto head = platform::http::testing::Do(Port(), {.method = "HEAD", .target = url});
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");

  // Served from this instance's memory once read: the database is not asked again.
  MarkLog();
  // Relies on the requests above having already read this picture; as the first request for it,
  // this one would have had to ask the database.
  EXPECT_EQ(Public(url).body, gif);
  EXPECT_TRUE(StatementsStartingWith("SELECT hash").empty());
}

TEST_F(Media, OtherNamesAreNotFound) {
  const std::string url =
      URLOf(Upload("a.png", "image/png", fixtures::TwoColour(Format::kPNG, 600, 300)));
  // Each refused name below is built from the hash of a picture that does exist, or is no such
  // name at all.
  const std::string hash = url.substr(7, 64);
  std::string upper = hash;
  // toupper is undefined for negative values other than EOF, hence the cast through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The copy exists under its exact name, so the 404s for -481, -0480 and -480.jpg come from the
  // name and not from a picture without copies.
  ASSERT_EQ(Public("/media/" + hash + "-480.png").status, 200);
  // A stored picture has exactly one spelling of its address. Another extension, none, a doubled
  // one, capitals in the hash, a width that was not made or one with a leading zero must not lead
  // to it. The share- form belongs to covers from the site's own files, not to uploads.
  for (const std::string& target : std::vector<std::string>{
           "/media/" + hash + ".jpg", "/media/" + hash, "/media/" + hash + ".png.png",
           "/media/" + upper + ".png", "/media/" + std::string(64, '0') + ".png",
           "/media/" + hash + "-481.png", "/media/" + hash + "-0480.png",
           "/media/" + hash + "-480.jpg", "/media/" + hash + "-share.png",
           "/media/share-" + hash + ".jpg", "/media/../etc/passwd", "/media/x.png"}) {
    SCOPED_TRACE(target);
    auto r = Public(target);
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(IsNotFoundPage(r)) << r.body;
  }
}

// Three uploads: one used in an article's text, one used as a cover, one not used at all. Both
// kinds of use must be listed and must protect the file from removal.
TEST_F(Media, TheListShowsTheFactsAndUsesAndOnlyUnusedFilesAreDeleted) {
  const std::string used =
      URLOf(Upload("в тексте.png", "image/png", fixtures::TwoColour(Format::kPNG, 640, 480)));
  const std::string cover = URLOf(Upload("b.gif", "image/gif", fixtures::AnimatedGIF(8, 4, 2)));
  const std::string unused =
      URLOf(Upload("c.jpg", "image/jpeg", fixtures::TwoColour(Format::kJPEG, 30, 20)));
  const auto in_text = InsertArticle("with-picture", "Статья с картинкой", false);
  // Written straight into the table, so the text holds the bare address and the use has to be
  // found in it.
  Exec("UPDATE article SET text = '<p><img src=\"" + used +
       "\" alt=\"\"></p>' WHERE id = " + std::to_string(in_text));
  const auto with_cover = InsertArticle("with-cover", "Статья с обложкой");
  Exec("UPDATE article SET image = '" + cover + "' WHERE id = " + std::to_string(with_cover));

  auto list = Get("/admin/media");
  EXPECT_EQ(list.status, 200);
  EXPECT_TRUE(Contains(list.body, "в тексте.png")) << list.body;
  EXPECT_TRUE(Contains(list.body, "640 × 480"));
  EXPECT_TRUE(Contains(list.body, "src=\"/media/" + used.substr(7, 64) + "-480.webp\""))
      << "a thumbnail, not the picture";
  EXPECT_TRUE(Contains(list.body, "Статья с картинкой"));
  EXPECT_TRUE(Contains(list.body, "Статья с обложкой"));
  EXPECT_TRUE(Contains(list.body, "/admin/article/edit/" + std::to_string(in_text)));
  // Only the unused file offers removal.
  EXPECT_FALSE(Contains(list.body, "/admin/media/delete/" + used.substr(7, 64)));
  EXPECT_FALSE(Contains(list.body, "/admin/media/delete/" + cover.substr(7, 64)));
  EXPECT_TRUE(Contains(list.body, "/admin/media/delete/" + unused.substr(7, 64)));
  // The search by name, and the same list as JSON for the editor's picker.
  auto found = Send("GET", "/admin/media?q=%D0%92%20%D0%A2%D0%95%D0%9A%D0%A1%D0%A2%D0%95");
  EXPECT_TRUE(Contains(found.body, "в тексте.png"));
  EXPECT_FALSE(Contains(found.body, "c.jpg"));
  auto json = Send("GET", "/admin/media?q=c.", "", {{"Accept", "application/json"}});
  EXPECT_EQ(json.Header("Content-Type"), "application/json");
  // The array must begin with this picture and each object with its url; the absence of the
  // cover's address below shows that the search applies to the JSON too.
  EXPECT_TRUE(json.body.starts_with("[{\"url\":\"" + unused + "\"")) << json.body;
  EXPECT_TRUE(Contains(json.body, "\"name\":\"c.jpg\",\"type\":\"image/jpeg\""));
  EXPECT_TRUE(Contains(json.body, "\"width\":30,\"height\":20,\"dimensions\":\"30 × 20\""));
  EXPECT_FALSE(Contains(json.body, cover));

  // A removal asked for anyway leaves a used file where it is.
  for (const std::string& url : {used, cover}) {
    // A refused removal redirects to the list just as a completed one does, so the status cannot
    // tell them apart; fetching the file afterwards does.
    auto r = Send("POST", "/admin/media/delete/" + url.substr(7, 64));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.Header("Location"), "/admin/media");
    EXPECT_EQ(Public(url).status, 200);
  }
  // Fetched before the removal, so that the later 404 is known to come from it and a copy still
  // held in memory would be noticed.
  ASSERT_EQ(Public("/media/" + unused.substr(7, 64) + "-share.jpg").status, 200);
  auto removed = Send("POST", "/admin/media/delete/" + unused.substr(7, 64));
  EXPECT_EQ(removed.status, 302);
  // The used picture and the cover remain.
  EXPECT_EQ(Scalar("SELECT count(*) FROM media"), "2");
  EXPECT_EQ(Public(unused).status, 404) << "gone from the memory of this instance too";
  EXPECT_EQ(Public("/media/" + unused.substr(7, 64) + "-share.jpg").status, 404)
      << "its copies with it";
  EXPECT_EQ(
      Scalar("SELECT count(*) FROM media_variant WHERE hash = '" + unused.substr(7, 64) + "'"),
      "0");
  // The next page says what happened, once.
  const std::string cookie = removed.Header("Set-Cookie");
  // The message is tied to the cookie set by the removal's answer. Only the part before the first
  // semicolon goes back, since the attributes after it are meant for the browser.
  auto shown = Send("GET", "/admin/media", "", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  EXPECT_TRUE(Contains(shown.body, "Картинка удалена: " + unused.substr(7, 64))) << shown.body;

  // GET does not remove; a path that is no hash is not found.
  EXPECT_EQ(Send("GET", "/admin/media/delete/" + used.substr(7, 64)).status, 405);
  EXPECT_EQ(Send("POST", "/admin/media/delete/nothex").status, 404);
}

// One text per picture, kept by hash. The answer follows the Accept header: JSON with the stored
// text for the editor, a redirect to the list for a plain form.
TEST_F(Media, AltTextsAreStoredCleanAndOfferedAgainForTheSamePicture) {
  const std::string png = fixtures::TwoColour(Format::kPNG, 64, 32);
  const std::string hash = HashOf(Upload("a.png", "image/png", png));
  auto saved = Post("/admin/media/alt/" + hash, {{"alt", "  Красная и синяя\nполосы "}},
                    {{"Accept", "application/json"}});
  EXPECT_EQ(saved.status, 200) << saved.body;
  // The spaces at both ends are gone and the line break has become a single space; the answer
  // gives the text as stored, not as sent.
  EXPECT_EQ(saved.body, "{\"hash\":\"" + hash + "\",\"alt\":\"Красная и синяя полосы\"}");
  EXPECT_EQ(Scalar("SELECT alt FROM media WHERE hash = '" + hash + "'"), "Красная и синяя полосы");
  // The same picture uploaded again comes with its text, for the editor to suggest.
  EXPECT_EQ(Member(Upload("again.png", "image/png", png).body, "alt"), "Красная и синяя полосы");
  // A form post returns to the list, which shows the text in its field.
  auto form = Post("/admin/media/alt/" + hash, {{"alt", "Полосы"}});
  EXPECT_EQ(form.status, 302);
  EXPECT_TRUE(Contains(Get("/admin/media").body, "value=\"Полосы\""));
  // A well-formed hash that no picture has, and below it a word that is no hash: both are simply
  // not found.
  EXPECT_EQ(Post("/admin/media/alt/" + std::string(64, 'a'), {{"alt", "x"}}).status, 404);
  EXPECT_EQ(Post("/admin/media/alt/nothex", {{"alt", "x"}}).status, 404);
  // Guarded like every write of the administration.
  EXPECT_NE(
      Post("/admin/media/alt/" + hash, {{"alt", "чужой"}}, {{"Origin", "http://evil.example"}})
          .status,
      302);
  // The status alone would not show whether the foreign request had written its text.
  EXPECT_EQ(Scalar("SELECT alt FROM media WHERE hash = '" + hash + "'"), "Полосы");
}

// Covers a request from nobody, requests that come from another site, and a body over the size
// limit.
TEST_F(Media, GuardedLikeTheRestOfTheAdministration) {
  const std::string png = fixtures::TwoColour(Format::kPNG, 16, 16);
  const std::string body = MultipartBody({{"file", "a.png", "image/png", png}});
  const Headers multipart = {{"Content-Type", "multipart/form-data; boundary=b0undary"}};
  auto anonymous = platform::http::testing::Do(
      Port(), {.method = "POST", .target = "/admin/media", .headers = multipart, .body = body});
  EXPECT_EQ(anonymous->status, 401);
  EXPECT_EQ(platform::http::testing::Get(Port(), "/admin/media")->status, 401);

  // Signed in like the others, but the browser's own header says that another site sent it.
  auto cross = Upload("a.png", "image/png", png, true, {{"Sec-Fetch-Site", "cross-site"}});
  EXPECT_NE(cross.status, 200);
  const std::string url = URLOf(Upload("a.png", "image/png", png));
  auto cross_delete = Send("POST", "/admin/media/delete/" + url.substr(7, 64), "",
                           {{"Origin", "http://evil.example"}});
  // 302 is what the removal route answers even when it keeps a used file, so any other status
  // means the request was stopped earlier. The count below confirms that the picture is still
  // there.
  EXPECT_NE(cross_delete.status, 302);
  EXPECT_EQ(Scalar("SELECT count(*) FROM media"), "1");

  // Past the 4 MiB body limit the server refuses before anything is read into the table.
  auto big = Upload("big.png", "image/png", png + std::string(4 << 20, 'x'));
  // The filler alone is 4 × 1048576 bytes, and the PNG and the form around it push the body past
  // the limit. The picture is only 16×16, so this 413 is about bytes, not megapixels.
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(Scalar("SELECT count(*) FROM media"), "1");
}

}  // namespace
}  // namespace blog::tests::admin
