// Request data through a real server: query and form values, record decoding for every body
// type, rendering through the views interface.
#include <gtest/gtest.h>

#include <functional>

#include "platform/http/app.h"
#include "platform/http/exchange.h"
#include "platform/http/form_file.h"
#include "platform/http/test_server.h"

// The template engine's value type lives in platform/tmpl; this test brings its own.
namespace platform::tmpl {
class Value {
 public:
  // FakeViews prints this text, which shows a test that the data given to Render reached the
  // views.
  std::string text;
};
}  // namespace platform::tmpl

namespace platform::http {
namespace {

using platform::error::Error;
using platform::error::Status;
using platform::time::Time;
using testing::Request;
using testing::TestServer;

// The defaults differ from what a reset gives (7 and not 0, "keep" and not empty, true and not
// false), so a test can tell a field that was left alone from one that was emptied. ID and
// Internal have no form name: a request must not change them.
struct Form {
  std::int64_t ID = 0;
  std::string Title = "keep";
  bool Published = true;
  std::int64_t Count = 7;
  Time When;
  std::vector<std::string> Tags = {"old"};
  std::string Internal = "internal";
  static std::span<const platform::record::Field<Form>> Fields() {
    // Static because the returned span points into the array, which has to outlive the call.
    static const platform::record::Field<Form> kFields[] = {
        {"ID", "", "", &Form::ID},
        {"Title", "title", "", &Form::Title},
        {"Published", "published", "", &Form::Published},
        {"Count", "count", "", &Form::Count},
        {"When", "when", "", &Form::When},
        {"Tags", "tags", "", &Form::Tags},
        {"Internal", "", "", &Form::Internal},
    };
    return kFields;
  }
};

// Prints the whole record on one line, so one comparison also catches a change to a field that the
// case did not mean to touch. Brackets make empty list entries visible: "1", "" and "3" print as
// [1][][3]. The expected strings in the tests repeat this layout, so a change here means changing
// them all.
std::string Show(const Form& f) {
  std::string tags;
  for (const auto& t : f.Tags) tags += "[" + t + "]";
  return "id=" + std::to_string(f.ID) + " title=" + f.Title +
         " published=" + (f.Published ? "yes" : "no") + " count=" + std::to_string(f.Count) +
         " when=" + (f.When.IsZero() ? "zero" : f.When.Format()) + " tags=" + tags +
         " internal=" + f.Internal;
}

// Gives each test its own running server with three routes: /form decodes a record and prints it,
// /file prints an uploaded file, /value prints a form value beside a query value. The tests send
// requests through Post and compare the answers as text. The error handler turns failures into
// text too, so they can be compared in the same way.
class BodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.app().All("/form", [](Ctx& c) -> Status {
      // A new record for each request, so every case starts from the defaults and none depends on
      // the one before it.
      Form f;
      if (auto st = c.BodyParser(f); !st) return st;
      return c.Send(Show(f));
    });
    server_.app().All("/file", [](Ctx& c) -> Status {
      auto file = FormFileOf(c, "upload");
      // Two levels of result: the outer one fails when the body cannot be read, the inner one is
      // empty when the body was read but holds no such file.
      if (!file) return platform::error::Fail(file.error());
      if (!*file) return c.Send("no file");
      return c.Send((*file)->filename + "|" + (*file)->content_type + "|" +
                    std::string((*file)->content));
    });
    server_.app().All("/value", [](Ctx& c) {
      // Both lookups share one answer, "form value|query value", with "fallback" and "none"
      // standing for a name that was not found.
      return c.Send(c.FormValue("a", "fallback") + "|" + c.Query("q", "none"));
    });
    server_.Start();
  }
  testing::Response Post(std::string type, std::string body, std::string target = "/form") {
    Request r{.method = "POST", .target = std::move(target)};
    // An empty type sends no Content-Type header at all, which is a case of its own in
    // JSONAndXMLBodies.
    if (!type.empty()) r.headers.emplace_back("Content-Type", std::move(type));
    r.body = std::move(body);
    return server_.Do(r);
  }
  // Sets no status, so the codes the tests see are those chosen before it ran. The mark at the end
  // appears when ErrNotUTF8 is found inside the error, which proves that the cause survives the
  // wrapping.
  TestServer server_{Config{.error_handler = [](Ctx& c, const Error& e) {
    const bool not_utf8 = platform::error::Is(e, ErrNotUTF8());
    return c.Send("error: " + e.Text() + (not_utf8 ? " [not UTF-8]" : ""));
  }}};
};

// What Show prints for a Form nobody changed; it has to follow the defaults in Form.
constexpr const char* kUntouched =
    "id=0 title=keep published=yes count=7 when=zero tags=[old] internal=internal";

// Covers names in any letter case, the last value winning, empty text resetting, and lists keeping
// every value in order. The plus in the time zone is sent as %2B because a bare plus in this
// encoding means a space, as "Hello+World%21" shows. An empty time is an error where an empty
// count is 0. The count of twenty nines does not fit 64 bits, so it is refused and not cut down.
TEST_F(BodyTest, URLEncodedFollowsTheFieldRules) {
  constexpr const char* kForm = "application/x-www-form-urlencoded";
  struct Case {
    std::string body;
    int status;
    std::string shown;
  } cases[] = {
      {"", 200, kUntouched},
      {"unknown=1&ID=9&Internal=x", 200, kUntouched},  // unknown and formless names are ignored
      {"TITLE=Hello+World%21", 200,
       "id=0 title=Hello World! published=yes count=7 when=zero tags=[old] internal=internal"},
      {"title=a&title=b", 200,
       "id=0 title=b published=yes count=7 when=zero tags=[old] internal=internal"},
      {"title=&count=&published=", 200,
       "id=0 title= published=no count=0 when=zero tags=[old] internal=internal"},
      {"published=on&count=-12", 200,
       "id=0 title=keep published=yes count=-12 when=zero tags=[old] internal=internal"},
      {"published=false", 200,
       "id=0 title=keep published=no count=7 when=zero tags=[old] internal=internal"},
      {"tags=1&Tags=&tags=3", 200,
       "id=0 title=keep published=yes count=7 when=zero tags=[1][][3] internal=internal"},
      {"when=2024-03-01T00:30:00%2B03:00", 200,
       "id=0 title=keep published=yes count=7 when=2024-03-01T00:30:00+03:00 tags=[old] "
       "internal=internal"},
      {"when=", 500, "error: "},
      {"when=yesterday", 500, "error: "},
      {"count=5a", 500, "error: "},
      {"count=99999999999999999999", 500, "error: "},
      {"published=maybe", 500, "error: "},
      {"published=off", 500, "error: "},
  };
  for (const Case& c : cases) {
    auto r = Post(kForm, c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.shown) << c.body;
    } else {
      // Errors are compared by their beginning, which leaves the exact wording of decoding errors
      // free to change.
      EXPECT_TRUE(r.body.starts_with(c.shown)) << c.body << " -> " << r.body;
    }
  }
}

TEST_F(BodyTest, MultipartFillsTheSameWay) {
  // The second "title" part has a file name, so it must not count as a value: if it did, it would
  // be the last one and replace the two lines of the first. The line break inside the title has to
  // survive, and the part with no content adds an empty tag.
  const std::string body =
      "preamble\r\n--XyZ\r\n"
      "Content-Disposition: form-data; name=\"title\"\r\n\r\n"
      "Line one\r\nline two\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"tags\"\r\n\r\n"
      "a\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"tags\"\r\n\r\n"
      "\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"title\"; filename=\"x.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\n"
      "file contents are not a form value\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"published\"\r\n\r\n"
      "on\r\n"
      "--XyZ--\r\n";
  auto r = Post("multipart/form-data; boundary=XyZ", body);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            "id=0 title=Line one\r\nline two published=yes count=7 when=zero tags=[a][] "
            "internal=internal");
  // The same body under a quoted boundary. It has no field "a", so the fallback comes back, while
  // "q" is read from the target.
  auto v = Post("multipart/form-data; boundary=\"XyZ\"", body, "/value?q=1");
  EXPECT_EQ(v.body, "fallback|1");
  // The closing delimiter is missing, so the body counts as malformed and not as a form with fewer
  // fields.
  auto bad = Post("multipart/form-data; boundary=XyZ", "--XyZ\r\nno end");
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(bad.body.starts_with("error: malformed multipart body")) << bad.body;
}

TEST_F(BodyTest, FilesAreReadFromTheirOwnParts) {
  // Builds one part without the closing delimiter; the cases join parts and add "--B--"
  // themselves. An empty type leaves the part's Content-Type line out.
  auto part = [](std::string disposition, std::string type, std::string content) {
    std::string p = "--B\r\nContent-Disposition: form-data; " + disposition + "\r\n";
    if (!type.empty()) p += "Content-Type: " + type + "\r\n";
    return p + "\r\n" + content + "\r\n";
  };
  // The length is given because the bytes contain a NUL, where a string made from a plain literal
  // would end. The 15 counts 14 written bytes and the literal's own closing NUL. The "\r\n-B-"
  // near the end resembles a delimiter but lacks a dash, so it must stay content.
  const std::string binary("\x89PNG\r\n\x1a\n\0\r\n-B-", 15);
  // File names match in any letter case, and of two files with one name the first is taken,
  // whereas a repeated text field takes the last. A part with an empty file name is still a file,
  // with empty name and content, and so differs from "no file".
  struct Case {
    std::string name, type, body, shown;
  } cases[] = {
      // A field of the same name without a file name is no file; the file's bytes stay as
      // sent, NUL and line breaks included.
      {"the file after a plain field", "multipart/form-data; boundary=B",
       part("name=\"upload\"", "", "text") +
           part("name=\"UPLOAD\"; filename=\"a b.png\"", "image/png", binary) + "--B--\r\n",
       "a b.png|image/png|" + binary},
      {"the first of two files", "multipart/form-data; boundary=B",
       part("name=\"upload\"; filename=\"1.gif\"", "", "one") +
           part("name=\"upload\"; filename=\"2.gif\"", "", "two") + "--B--\r\n",
       "1.gif||one"},
      {"an empty file field", "multipart/form-data; boundary=B",
       part("name=\"upload\"; filename=\"\"", "application/octet-stream", "") + "--B--\r\n",
       "|application/octet-stream|"},
      {"another field's file", "multipart/form-data; boundary=B",
       part("name=\"other\"; filename=\"x\"", "", "x") + "--B--\r\n", "no file"},
      {"a form-encoded body", "application/x-www-form-urlencoded", "upload=x", "no file"},
      {"a body cut short", "multipart/form-data; boundary=B",
       "--B\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"x\"\r\n\r\nabc",
       "error: malformed multipart body: cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Post(c.type, c.body, "/file");
    EXPECT_EQ(r.body, c.shown);
  }
}

TEST_F(BodyTest, JSONAndXMLBodies) {
  // The member "id" is ignored because ID has no form name. A string "12" is accepted for a
  // number, but a JSON true is not, and that gives 500 as other decoding errors do. Content types
  // that are no known form of body give 422, as does a missing one.
  struct Case {
    std::string type, body;
    int status;
    std::string shown;
  } cases[] = {
      {"application/json",
       R"({"Title":"json","published":false,"count":3,"tags":["x","y"],"when":"2025-01-02T03:04:05Z","id":5})",
       200,
       "id=0 title=json published=no count=3 when=2025-01-02T03:04:05Z tags=[x][y] "
       "internal=internal"},
      {"application/json; charset=utf-8", R"({"title":null,"count":"12"})", 200,
       "id=0 title=keep published=yes count=12 when=zero tags=[old] internal=internal"},
      {"application/json", R"({"count":true})", 500, "error: "},
      // A body that does not parse is the client's error; a value of the wrong kind is not.
      {"application/json", "[1,2]", 400, "error: cannot decode JSON body"},
      {"application/json", "{", 400, "error: cannot decode JSON body"},
      {"application/xml",
       "<form><title>xml &amp; "
       "more</title><tags>p</tags><tags>q</tags><published>0</published></form>",
       200, "id=0 title=xml & more published=no count=7 when=zero tags=[p][q] internal=internal"},
      {"text/xml", "<form><count>42</count></form>", 200,
       "id=0 title=keep published=yes count=42 when=zero tags=[old] internal=internal"},
      {"application/xml", "<form><title>", 400, "error: cannot decode XML body"},
      {"text/plain", "title=x", 422, "error: Unprocessable Entity"},
      {"", "title=x", 422, "error: Unprocessable Entity"},
  };
  for (const Case& c : cases) {
    auto r = Post(c.type, c.body);
    EXPECT_EQ(r.status, c.status) << c.type << " " << c.body;
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.shown) << c.body;
    } else {
      EXPECT_TRUE(r.body.starts_with(c.shown)) << c.body << " -> " << r.body;
    }
  }
}

// Every kind of body meets the record in one place, which refuses text that is not UTF-8 as
// the client's error (400), whichever field and field kind it was sent for.
TEST_F(BodyTest, TextThatIsNotUTF8IsTheClientsError) {
  // Opens a part for a list field; its case adds the bytes ED A0 80, which would encode the
  // surrogate U+D800 and are not valid in UTF-8.
  const std::string part = "--XyZ\r\nContent-Disposition: form-data; name=\"tags\"\r\n\r\n";
  struct Case {
    std::string type, body;
  } cases[] = {
      {"application/x-www-form-urlencoded", "title=%FF"},
      {"application/x-www-form-urlencoded", "title=ok&tags=a&tags=%D0"},  // cut short
      {"application/x-www-form-urlencoded", "count=%C0%B1"},              // overlong "1"
      {"multipart/form-data; boundary=XyZ", part + "\xed\xa0\x80\r\n--XyZ--"},
      {"application/json", "{\"title\":\"\xc3\x28\"}"},
      {"application/json", "{\"tags\":[\"a\",\"\xff\"]}"},
      {"application/xml", "<form><title>\xe9t\xe9</title></form>"},  // Latin-1
  };
  // The count case shows the order of checks: its bytes are no integer either, yet the answer is
  // 400 and not 500, since the encoding is tested first. In the JSON title, C3 announces a second
  // byte that 28 cannot be.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.body);
    auto r = Post(c.type, c.body);
    EXPECT_EQ(r.status, 400);
    // The ending holds both the text of ErrNotUTF8 and the mark of the fixture's error handler;
    // the part before it names the field and differs by case.
    EXPECT_TRUE(r.body.ends_with(": form value is not UTF-8 text [not UTF-8]")) << r.body;
  }
  // Valid text of every script passes, and a field that is not bound is never looked at.
  auto ok = Post("application/x-www-form-urlencoded", "title=%D0%81%E2%82%AC%F0%9F%98%80&x=%FF");
  // The title has characters of two, three and four bytes (U+0401, U+20AC, U+1F600). The bad byte
  // in "x" does no harm because no field has that form name.
  EXPECT_EQ(ok.status, 200);
  EXPECT_TRUE(ok.body.starts_with("id=0 title=Ё€😀 ")) << ok.body;
}

TEST_F(BodyTest, FormsWithTooManyFieldsAre413) {
  // Taken from the default limits, which the fixture's server also runs with, since its Config
  // sets none.
  constexpr std::size_t kLimit = Limits{}.form_fields;
  // The body ends in "&", and the empty piece after it must not count as a field, or a body of
  // exactly kLimit fields would be refused.
  auto urlencoded = [](std::size_t n) {
    std::string body;
    for (std::size_t i = 0; i < n; ++i) body += "tags=x&";
    return body;
  };
  // The parts are files under a name the record does not have, so the limit is shown to count what
  // was sent and not what was bound.
  auto multipart = [](std::size_t n) {
    std::string body;
    for (std::size_t i = 0; i < n; ++i) {
      body += "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n\r\nx\r\n";
    }
    return body + "--XyZ--";
  };
  // The elements are empty, and each still counts as one field.
  auto xml = [](std::size_t n) {
    std::string body = "<form>";
    for (std::size_t i = 0; i < n; ++i) body += "<tags/>";
    return body + "</form>";
  };
  struct Case {
    std::string type;
    std::function<std::string(std::size_t)> body;
  } cases[] = {
      {"application/x-www-form-urlencoded", urlencoded},
      {"multipart/form-data; boundary=XyZ", multipart},  // file parts count too
      {"application/xml", xml},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Both sides of the limit are tried: kLimit fields pass and one more fails, which would catch
    // a comparison that is off by one.
    EXPECT_EQ(Post(c.type, c.body(kLimit)).status, 200);
    auto over = Post(c.type, c.body(kLimit + 1));
    EXPECT_EQ(over.status, 413);
    // The number is written out here, unlike kLimit, so a new default limit needs this text
    // changed as well.
    EXPECT_EQ(over.body, "error: Request Entity Too Large: more than 10000 form fields");
  }
  // FormValue reads an oversized body as no fields at all.
  EXPECT_EQ(Post("application/x-www-form-urlencoded", "a=1&" + urlencoded(kLimit), "/value").body,
            "fallback|none");
}

// The query wins over the body when both have the name, and the body is searched when the query
// lacks it, in any letter case. A JSON body is not searched: its member "a" gives the fallback.
// The escaped query value checks that Query decodes percent escapes.
TEST_F(BodyTest, FormValuePrefersTheQuery) {
  constexpr const char* kForm = "application/x-www-form-urlencoded";
  EXPECT_EQ(Post(kForm, "a=body", "/value?a=query").body, "query|none");
  EXPECT_EQ(Post(kForm, "A=body", "/value?q=%D0%B4%D0%B0").body, "body|да");
  EXPECT_EQ(Post(kForm, "b=1", "/value").body, "fallback|none");
  EXPECT_EQ(Post("application/json", R"({"a":"json"})", "/value").body, "fallback|none");
}

// Views that render "<name|layout>data" and fail for the name "broken".
class FakeViews : public Views {
 public:
  Status Render(std::string& out, std::string_view name, const platform::tmpl::Value& data,
                std::string_view layout) const override {
    // Written before the failure on purpose: the test for the broken view can then see whether
    // half-made output is dropped. A successful call clears it again.
    out += "partial";
    if (name == "broken") return platform::error::Fail("no such template");
    out.clear();
    out.append("<").append(name).append("|").append(layout).append(">").append(data.text);
    return {};
  }
};

// Checks what Ctx::Render adds around the views: the HTML content type on success, and on failure
// a prefix to the error text and an empty body. The error handler reports whether the body was
// empty at the moment it ran.
TEST(Render, ThroughTheViewsInterface) {
  TestServer server(
      {.views = std::make_shared<FakeViews>(), .error_handler = [](Ctx& c, const Error& e) {
         return c.Send("error: " + e.Text() +
                       " body-was-empty=" + (c.ResponseBody().empty() ? "yes" : "no"));
       }});
  server.app().Get("/ok", [](Ctx& c) {
    // Set before rendering, because a status that differs from 200 shows whether Render overwrites
    // it.
    c.SetStatus(201);
    return c.Render("page", platform::tmpl::Value{"data"}, "_layout");
  });
  server.app().Get("/broken", [](Ctx& c) {
    return c.Render("broken", platform::tmpl::Value{"data"}, "_layout");
  });
  server.Start();
  auto ok = server.Get("/ok");
  EXPECT_EQ(ok.status, 201);  // rendering leaves the status alone
  EXPECT_EQ(ok.body, "<page|_layout>data");
  EXPECT_EQ(ok.Header("Content-Type"), "text/html; charset=utf-8");
  auto broken = server.Get("/broken");
  EXPECT_EQ(broken.status, 500);
  // FakeViews had already written "partial" when it failed, so "yes" means that text was thrown
  // away before the error handler ran.
  EXPECT_EQ(broken.body, "error: failed to render: no such template body-was-empty=yes");
}

// A connection's exchange gives the field vector of a large form back when the next request
// begins, instead of keeping it at its largest for as long as the connection lives.
TEST(FormValues, ALargeFormLeavesNoLargeVectorBehind) {
  // Works on an Exchange directly, without a server or a socket, because the capacity of its
  // vectors cannot be seen from an answer. Begin is given no coroutine, as nothing here waits.
  App::State state;
  detail::Exchange exchange(state);
  exchange.Begin(nullptr);
  exchange.request.headers.Add("Content-Type", "application/x-www-form-urlencoded");
  for (int i = 0; i < 5000; ++i) exchange.request.body += "a=1&";
  exchange.request.target = "/?q=1";
  // The path is the first character of "/?q=1"; what follows it is the query, from which one value
  // is expected.
  exchange.request.path_len = 1;
  EXPECT_EQ(exchange.BodyValues().size(), 5000u);
  EXPECT_EQ(exchange.QueryValues().size(), 1u);

  // The request is emptied before the second Begin, as for a new request on the same connection.
  // Without this the 5000 fields would still be in the body and the later check for no values
  // would fail.
  exchange.request.Clear();
  exchange.Begin(nullptr);
  // Asks about capacity, not size: a vector that was merely cleared would be empty and still hold
  // room for 5000 pairs.
  EXPECT_LE(exchange.body_values.capacity(), 64u);
  EXPECT_TRUE(exchange.BodyValues().empty());
  // Small forms keep their room: the common case allocates nothing new.
  EXPECT_GE(exchange.query_values.capacity(), 1u);
}

}  // namespace
}  // namespace platform::http
