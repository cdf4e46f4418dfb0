// Uploaded pictures through the real server and database: what is accepted (by the file's own
// bytes), what is refused, one row per content, the public answer's headers and 304, the list
// with the articles that use a file, and removal of unused files only.

#include <cctype>
#include <string>
#include <string_view>

#include "tests/admin/admin_fixture.h"

namespace blog::tests::admin {
namespace {

using namespace std::string_literals;

// Signatures followed by bytes that make each file distinct.
const std::string kPNG = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01"s;
// The s suffix keeps the whole length. A plain literal turned into a string would end at its first
// zero byte, here after four bytes.
const std::string kJPEG = "\xff\xd8\xff\xe0\0\x10JFIF\0"s;
const std::string kGIF = "GIF89a\x01\0\x01\0\x80\0\0"s;
const std::string kWebP = "RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0"s;
// The literal is split because a hex escape takes every hex digit that follows: written together,
// "\x1c" and the "f" of "ftyp" would be read as one escape. The HEIC case further down is split
// for the same reason.
const std::string kAVIF =
    "\0\0\0\x1c"
    "ftypavif\0\0\0\0avifmif1miaf"s;
// SVG is XML and may contain a script, as this one does, unlike the formats above. It holds no
// zero byte, so it needs no s suffix.
const std::string kSVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>";

// Two lower-case digits per byte, high half first: 0x89 gives "89". The result goes into a query,
// where decode(..., 'hex') turns it back into bytes.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // The bytes must be read as unsigned. Where char is signed, 0x89 would be negative and the
  // shifted value would index before the start of kDigits.
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

// One part of a multipart form. An empty `filename` or `type` leaves that piece out of the part's
// headers; `bytes` may contain zeros.
struct Part {
  std::string name, filename, type, bytes;
};

// Writes every part behind "--b0undary" and ends with "--b0undary--". The boundary is fixed here,
// so each request that uses this body must name b0undary in its Content-Type.
std::string MultipartBody(const std::vector<Part>& parts) {
  std::string body;
  for (const Part& p : parts) {
    body += "--b0undary\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    // A part without a filename is an ordinary form field, not a file.
    if (!p.filename.empty()) body += "; filename=\"" + p.filename + "\"";
    body += "\r\n";
    if (!p.type.empty()) body += "Content-Type: " + p.type + "\r\n";
    // The empty line ends the part's headers; the line break after the bytes belongs to the next
    // boundary, not to the file.
    body += "\r\n" + p.bytes + "\r\n";
  }
  return body + "--b0undary--\r\n";
}

class Media : public AdminTest {
 protected:
  // Posts one part called "file" to the picture page. `claimed` is the type the client states,
  // which may be untrue. With `json` the answer is asked for as JSON, which URLOf needs; without
  // it the page comes back. Extra headers are sent along, for instance to pose as another site.
  Response Upload(const std::string& filename, const std::string& claimed, const std::string& bytes,
                  bool json = true, Headers headers = {}) {
    headers.emplace_back("Content-Type", "multipart/form-data; boundary=b0undary");
    if (json) headers.emplace_back("Accept", "application/json");
    return Send("POST", "/admin/media", MultipartBody({{"file", filename, claimed, bytes}}),
                std::move(headers));
  }
  // The "url" member of an upload's JSON answer.
  static std::string URLOf(const Response& r) {
    // The text searched for is seven characters long, so the value starts at `at + 7` and runs to
    // the next quote. An answer without a "url", such as a refusal, gives an empty string.
    const std::size_t at = r.body.find("\"url\":\"");
    if (at == std::string::npos) return "";
    return r.body.substr(at + 7, r.body.find('"', at + 7) - at - 7);
  }
};

// In each case the name, the claimed type or both say something else than the bytes, or nothing at
// all. The stored type, the extension in the address and the served Content-Type must all follow
// the bytes.
TEST_F(Media, TypesAreToldByTheBytesNotByTheNameOrTheClaim) {
  struct Case {
    std::string bytes, filename, claimed, type, extension;
  } cases[] = {
      {kPNG, "photo.jpg", "image/jpeg", "image/png", "png"},
      {kJPEG, "picture.png", "image/png", "image/jpeg", "jpg"},
      {kGIF, "anim", "", "image/gif", "gif"},
      {kWebP, "x.svg", "image/svg+xml", "image/webp", "webp"},
      {kAVIF, "x.avif", "application/octet-stream", "image/avif", "avif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto r = Upload(c.filename, c.claimed, c.bytes);
    EXPECT_EQ(r.status, 200) << r.body;
    const std::string url = URLOf(r);
    EXPECT_TRUE(url.starts_with("/media/") && url.ends_with("." + c.extension)) << r.body;
    EXPECT_TRUE(Contains(r.body, "\"type\":\"" + c.type + "\"")) << r.body;
    EXPECT_TRUE(Contains(r.body, "\"new\":true")) << r.body;
    // An address is "/media/", seven characters, then the hash of 64 characters and the extension;
    // the other tests cut it in the same way.
    const std::string hash = url.substr(7, 64);
    // Type, size and the comparison of the bytes are joined into one string, for the GIF
    // "image/gif 13 true". A boolean joined to text is written "true", not the "t" that a boolean
    // column gives.
    EXPECT_EQ(Scalar("SELECT type || ' ' || size || ' ' || (bytes = decode('" + Hex(c.bytes) +
                     "', 'hex')) FROM media WHERE hash = '" + hash + "'"),
              c.type + " " + std::to_string(c.bytes.size()) + " true");

    auto served = Public(url);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, c.bytes);
    EXPECT_EQ(served.Header("Content-Type"), c.type);
  }
}

// A file is known by its content: the second upload has another name but gets the first one's
// address and "new":false, and no row is added.
TEST_F(Media, TheSameFileIsStoredOnce) {
  auto first = Upload("a.png", "image/png", kPNG);
  auto second = Upload("other-name.png", "image/png", kPNG);
  EXPECT_EQ(URLOf(first), URLOf(second));
  EXPECT_TRUE(Contains(first.body, "\"new\":true"));
  EXPECT_TRUE(Contains(second.body, "\"new\":false")) << second.body;
  EXPECT_EQ(Scalar("SELECT count(*) FROM media"), "1");
  // A different byte is another file.
  Upload("a.png", "image/png", kPNG + "!");
  EXPECT_EQ(Scalar("SELECT count(*) FROM media"), "2");
}

TEST_F(Media, RefusalsAreRussianAndStoreNothing) {
  // 415 means that a file came but is not an accepted picture; 400 means that no file came. In the
  // second SVG case the name and type claim PNG and a line break comes before the tag, so it must
  // still be recognised as SVG.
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
      {"empty file", "a.png", "image/png", "", 415, "Файл пуст"},
      {"no file chosen", "", "application/octet-stream", "", 400, "Выберите файл"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Upload(c.filename, c.claimed, c.bytes);
    EXPECT_EQ(r.status, c.status) << r.body;
    // A refusal keeps the form the client asked for, so a script can read "error" from it as it
    // reads "url" from a success.
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_TRUE(Contains(r.body, "\"error\":\"")) << r.body;
    EXPECT_TRUE(Contains(r.body, c.message)) << r.body;
  }
  // A form without any file part, and a form post (not JSON) that shows the page.
  auto none = Send("POST", "/admin/media", MultipartBody({{"other", "", "", "x"}}),
                   {{"Content-Type", "multipart/form-data; boundary=b0undary"}});
  EXPECT_EQ(none.status, 400);
  EXPECT_TRUE(Contains(none.body, "Выберите файл картинки")) << none.body;
  // The same refusal without the JSON header: the status stays 415, but the message is shown on
  // the picture page, with the field marked as invalid.
  auto page = Upload("logo.svg", "image/svg+xml", kSVG, false);
  EXPECT_EQ(page.status, 415);
  EXPECT_TRUE(Contains(page.body, "<h1>Картинки</h1>")) << page.body;
  EXPECT_TRUE(Contains(page.body, "SVG не принимается")) << page.body;
  EXPECT_TRUE(Contains(page.body, "aria-invalid=\"true\"")) << page.body;
  // A body cut short before its closing boundary: the client's error, nothing stored.
  auto cut = Send("POST", "/admin/media",
                  "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; "
                  "filename=\"a.png\"\r\n\r\n" +
                      kPNG,
                  {{"Content-Type", "multipart/form-data; boundary=b0undary"}});
  // The part has its headers and a valid signature, so only the missing closing boundary makes it
  // fail.
  EXPECT_EQ(cut.status, 400) << cut.body;
  EXPECT_FALSE(Contains(ServerLog(), "multipart")) << "no internal error logged: " << ServerLog();
  EXPECT_EQ(Scalar("SELECT count(*) FROM media"), "0");
}

TEST_F(Media, ServedWithItsTypeNosniffLongCachingAndItsHashAsETag) {
  const std::string url = URLOf(Upload("a.gif", "image/gif", kGIF));
  const std::string hash = url.substr(7, 64);
  auto r = Public(url);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "image/gif");
  EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff");
  // A year of caching is possible because the address contains the hash of the content: other
  // bytes get another address, so a cached copy does not go out of date.
  EXPECT_EQ(r.Header("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(r.Header("ETag"), "\"" + hash + "\"");
  EXPECT_FALSE(r.HasHeader("Content-Encoding"));

  // The plain tag, the weak form with W/ and a list with another tag in front must all match,
  // since If-None-Match compares weakly and accepts several tags.
  for (const std::string& tag : std::vector<std::string>{"\"" + hash + "\"", "W/\"" + hash + "\"",
                                                         "\"x\", \"" + hash + "\""}) {
    SCOPED_TRACE(tag);
    auto again = platform::http::testing::Get(Port(), url, {{"If-None-Match", tag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_EQ(again->body, "");
    EXPECT_EQ(again->Header("ETag"), "\"" + hash + "\"");
  }
  // A tag that does not match must bring the whole file, not a 304.
  auto other = platform::http::testing::Get(Port(), url, {{"If-None-Match", "\"other\""}});
  EXPECT_EQ(other->status, 200);
  EXPECT_EQ(other->body, kGIF);

  auto head = platform::http::testing::Do(Port(), {.method = "HEAD", .target = url});
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");

  // Served from this instance's memory once read: the database is not asked again.
  MarkLog();
  EXPECT_EQ(Public(url).body, kGIF);
  EXPECT_TRUE(StatementsStartingWith("SELECT hash").empty());
}

TEST_F(Media, OtherNamesAreNotFound) {
  const std::string url = URLOf(Upload("a.png", "image/png", kPNG));
  const std::string hash = url.substr(7, 64);
  std::string upper = hash;
  // toupper is defined only for values of unsigned char and EOF, hence the cast. The hash in the
  // address is lower-case, and the upper-case spelling must not be a second address of the file.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The first three names carry the real hash, but with a wrong extension, none, or one too many;
  // the extension is part of the name and must agree with the stored type. The last two are no
  // hash at all.
  for (const std::string& target : std::vector<std::string>{
           "/media/" + hash + ".jpg", "/media/" + hash, "/media/" + hash + ".png.png",
           "/media/" + upper + ".png", "/media/" + std::string(64, '0') + ".png",
           "/media/../etc/passwd", "/media/x.png"}) {
    SCOPED_TRACE(target);
    auto r = Public(target);
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(IsNotFoundPage(r)) << r.body;
  }
}

// A file can be used in two ways, by an address in an article's text or as the article's image, so
// there is one of each and one file that nothing uses.
TEST_F(Media, TheListShowsSizesAndUsesAndOnlyUnusedFilesAreDeleted) {
  const std::string used = URLOf(Upload("a.png", "image/png", kPNG + std::string(2000, 'x')));
  const std::string cover = URLOf(Upload("b.gif", "image/gif", kGIF));
  const std::string unused = URLOf(Upload("c.jpg", "image/jpeg", kJPEG));
  // This article is stored inactive, so the check also shows that a use by an unpublished article
  // protects a file.
  const auto in_text = InsertArticle("with-picture", "Статья с картинкой", false);
  Exec("UPDATE article SET text = '<p><img src=\"" + used +
       "\" alt=\"\"></p>' WHERE id = " + std::to_string(in_text));
  const auto with_cover = InsertArticle("with-cover", "Статья с обложкой");
  Exec("UPDATE article SET image = '" + cover + "' WHERE id = " + std::to_string(with_cover));

  auto list = Get("/admin/media");
  EXPECT_EQ(list.status, 200);
  EXPECT_TRUE(Contains(list.body, "2,0 КБ")) << list.body;  // 2016 bytes
  EXPECT_TRUE(Contains(list.body, "Статья с картинкой"));
  EXPECT_TRUE(Contains(list.body, "Статья с обложкой"));
  EXPECT_TRUE(Contains(list.body, "/admin/article/edit/" + std::to_string(in_text)));
  // Only the unused file offers removal.
  EXPECT_FALSE(Contains(list.body, "/admin/media/delete/" + used.substr(7, 64)));
  EXPECT_FALSE(Contains(list.body, "/admin/media/delete/" + cover.substr(7, 64)));
  EXPECT_TRUE(Contains(list.body, "/admin/media/delete/" + unused.substr(7, 64)));

  // A removal asked for anyway leaves a used file where it is.
  for (const std::string& url : {used, cover}) {
    // The answer to a refused removal is the same redirect as to a successful one, so only
    // fetching the file again shows that it is still there.
    auto r = Send("POST", "/admin/media/delete/" + url.substr(7, 64));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.Header("Location"), "/admin/media");
    EXPECT_EQ(Public(url).status, 200);
  }
  auto removed = Send("POST", "/admin/media/delete/" + unused.substr(7, 64));
  EXPECT_EQ(removed.status, 302);
  EXPECT_EQ(Scalar("SELECT count(*) FROM media"), "2");
  EXPECT_EQ(Public(unused).status, 404) << "gone from the memory of this instance too";
  // The next page says what happened, once.
  const std::string cookie = removed.Header("Set-Cookie");
  // Sends back only the name and value of the cookie, up to the first semicolon, as a browser
  // does; the attributes behind it are meant for the client.
  auto shown = Send("GET", "/admin/media", "", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  EXPECT_TRUE(Contains(shown.body, "Картинка удалена: " + unused.substr(7, 64))) << shown.body;

  // GET does not remove; a path that is no hash is not found.
  EXPECT_EQ(Send("GET", "/admin/media/delete/" + used.substr(7, 64)).status, 405);
  // A path that is not a hash gives 404 even for POST, while GET on a proper hash gives 405 above.
  EXPECT_EQ(Send("POST", "/admin/media/delete/nothex").status, 404);
}

TEST_F(Media, GuardedLikeTheRestOfTheAdministration) {
  const std::string body = MultipartBody({{"file", "a.png", "image/png", kPNG}});
  const Headers multipart = {{"Content-Type", "multipart/form-data; boundary=b0undary"}};
  // Sent through the plain helper without credentials, though the body is one that would be
  // accepted, so the refusal can only come from the missing login.
  auto anonymous = platform::http::testing::Do(
      Port(), {.method = "POST", .target = "/admin/media", .headers = multipart, .body = body});
  EXPECT_EQ(anonymous->status, 401);
  EXPECT_EQ(platform::http::testing::Get(Port(), "/admin/media")->status, 401);

  auto cross = Upload("a.png", "image/png", kPNG, true, {{"Sec-Fetch-Site", "cross-site"}});
  EXPECT_NE(cross.status, 200);
  // Uploaded normally after the cross-site attempt. The count of one below therefore checks two
  // things: that attempt stored nothing, and the foreign deletion removed nothing.
  const std::string url = URLOf(Upload("a.png", "image/png", kPNG));
  auto cross_delete = Send("POST", "/admin/media/delete/" + url.substr(7, 64), "",
                           {{"Origin", "http://evil.example"}});
  EXPECT_NE(cross_delete.status, 302);
  EXPECT_EQ(Scalar("SELECT count(*) FROM media"), "1");

  // Past the 4 MiB body limit the server refuses before anything is read into the table.
  auto big = Upload("big.png", "image/png", kPNG + std::string(4 << 20, 'x'));
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(Scalar("SELECT count(*) FROM media"), "1");
}

}  // namespace
}  // namespace blog::tests::admin
