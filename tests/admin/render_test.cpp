// The editor's preview, POST /admin/render: the body as a save would store it, as JSON, with
// its words and reading time; nothing stored; behind the guards like every write.

#include <boost/json.hpp>

#include <string>

#include "tests/admin/admin_fixture.h"

namespace blog::tests::admin {
namespace {

using RenderPreview = AdminTest;

// A body that isn't JSON, or isn't an object, fails the test here but still yields an empty
// object, so callers can look up keys without a second check or an exception.
boost::json::object Answer(const Response& r) {
  boost::system::error_code ec;
  auto value = boost::json::parse(r.body, ec);
  EXPECT_FALSE(ec) << r.body;
  EXPECT_TRUE(value.is_object()) << r.body;
  return value.is_object() ? value.as_object() : boost::json::object{};
}

TEST_F(RenderPreview, GivesTheHTMLASaveStoresAndItsReadingTime) {
  struct Case {
    std::string name;
    Fields form;
    std::string html;
    // Counted on the visible text: in the second case Раз, два and три make 3, and the "#" of the
    // added anchor adds nothing.
    std::int64_t words;
  };
  const Case cases[] = {
      {"markdown, code highlighted",
       {{"format", "markdown"}, {"text", "Слово `<b>`\n\n```sql\nSELECT 1 < 2;\n```\n"}},
       "<p>Слово <code>&lt;b&gt;</code></p>\n<pre><code class=\"language-sql\"><span "
       "class=\"hl-keyword\">SELECT</span> <span class=\"hl-number\">1</span> <span "
       "class=\"hl-symbol\">&lt;</span> <span class=\"hl-number\">2</span><span "
       "class=\"hl-symbol\">;</span>\n</code></pre>\n",
       5},
      {"html as written, a heading given its id",
       {{"format", "html"}, {"text", "<h2>Раз два</h2><p>три</p>"}},
       "<h2 id=\"raz-dva\">Раз два<a class=\"heading-anchor\" href=\"#raz-dva\" "
       "aria-hidden=\"true\" tabindex=\"-1\">#</a></h2><p>три</p>",
       3},
      {"no format: html", {{"text", "<p>*не курсив*</p>"}}, "<p>*не курсив*</p>", 2},
  };
  // Marked once before the loop, so the check after it covers the statements of all three posts.
  MarkLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Post("/admin/render", c.form, {{"Accept", "application/json"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.Header("Cache-Control"), "no-store");
    auto answer = Answer(r);
    // A key missing from the answer reads as null through operator[], so it shows up as a
    // mismatch, not a crash.
    EXPECT_EQ(answer["html"], boost::json::value(c.html));
    EXPECT_EQ(answer["words"], boost::json::value(c.words));
    // The longest text has 5 words, so one minute is expected for every case.
    EXPECT_EQ(answer["readingTime"], boost::json::value("1 мин чтения"));
  }
  EXPECT_TRUE(Statements().empty());  // nothing read, nothing stored
}

TEST_F(RenderPreview, RefusesAnotherFormatAndStrangers) {
  auto r = Post("/admin/render", {{"format", "rst"}, {"text", "x"}});
  EXPECT_EQ(r.status, 400);
  // No Accept header was sent this time, yet the refusal must still be JSON.
  EXPECT_EQ(Answer(r)["error"], boost::json::value("Формат текста должен быть markdown или html"));

  // Without the owner's credentials, or from another site: refused before any work.
  platform::http::testing::Request request;
  // Built by hand because it must carry no Authorization header. The form itself is acceptable,
  // since a missing format means html, so a 401 can't come from its fields.
  request.method = "POST";
  request.target = "/admin/render";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = "text=x";
  auto anonymous = platform::http::testing::Do(Port(), request);
  ASSERT_TRUE(anonymous) << anonymous.error().Text();
  EXPECT_EQ(anonymous->status, 401);
  // The same acceptable fields, this time with a foreign Origin, which must give 403 and not 401.
  auto foreign = Post("/admin/render", {{"text", "x"}}, {{"Origin", "http://evil.example"}});
  EXPECT_EQ(foreign.status, 403);
}

}  // namespace
}  // namespace blog::tests::admin
