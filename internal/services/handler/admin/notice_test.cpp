/*
 * Tests the notice cookie over HTTP: one route of a test server sets a notice about the request's
 * body, another answers with what TakeNotice returns. The tests pass the cookie between the two by
 * hand, so they can change it on the way, and no browser applies its path or lifetime. The signing
 * key is shared by the whole process and the last test replaces it, so each test must make its own
 * cookie rather than rely on a fixed one.
 */
#include "internal/services/handler/admin/notice.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/http/test_server.h"

namespace blog::services::handler::admin {
namespace {

using platform::http::testing::Request;

class NoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.app().Post("/set", [](platform::http::Ctx& ctx) {
      SetNotice(ctx, Notice::kArticleSaved, ctx.Body());
      return ctx.Redirect("/admin");
    });
    // The brackets make an empty message visible, as "[]".
    server_.app().Get(
        "/take", [](platform::http::Ctx& ctx) { return ctx.Send("[" + TakeNotice(ctx) + "]"); });
    server_.Start();
  }

  // The cookie that setting a notice about `subject` answers with, as "name=value".
  std::string CookieFor(const std::string& subject) {
    auto r = server_.Do(Request{.method = "POST", .target = "/set", .body = subject});
    const std::string set = r.Header("Set-Cookie");
    EXPECT_NE(set.find("; Path=/admin; Max-Age=60; HttpOnly; SameSite=Strict"), std::string::npos)
        << set;
    EXPECT_EQ(r.Header("Location"), "/admin") << "the redirect stays as it was";
    // Cutting at the first semicolon is right only because the value itself is escaped and holds
    // none.
    return set.substr(0, set.find(';'));
  }

  platform::http::testing::Response Take(const std::string& cookie) {
    return server_.Do(Request{.target = "/take", .headers = {{"Cookie", cookie}}});
  }

  platform::http::testing::TestServer server_;
};

TEST_F(NoticeTest, TheMessageIsReadOnceAndTheCookieRemoved) {
  const std::string cookie = CookieFor("Привет; \"мир\", = 100%");
  // The search starts at the "=", so it covers the value and not the name.
  EXPECT_EQ(cookie.find_first_of(" \";,\\", cookie.find('=')), std::string::npos)
      << "a cookie value holds no blank, quote, semicolon, comma or backslash: " << cookie;
  // Placed between two other cookies, so the lookup has to skip a pair and the blank after a
  // semicolon.
  auto r = Take("other=1; " + cookie + "; more=2");
  EXPECT_EQ(r.body, "[Статья «Привет; \"мир\", = 100%» сохранена]");
  EXPECT_EQ(r.Header("Set-Cookie"),
            "quorvale_notice=; Path=/admin; Max-Age=0; HttpOnly; SameSite=Strict");

  auto none = Take("other=1");
  EXPECT_EQ(none.body, "[]");
  EXPECT_FALSE(none.HasHeader("Set-Cookie")) << "no cookie, nothing to remove";
}

TEST_F(NoticeTest, LongSubjectsAreCutAtALetter) {
  std::string subject(150, 'a'), expected(150, 'a');
  for (int i = 0; i < 100; ++i) subject += "ж";
  // The limit of 200 counts code points: 150 one-byte letters leave room for 50 of the 100
  // two-byte ones. A limit in bytes would have kept 25.
  for (int i = 0; i < 50; ++i) expected += "ж";
  const std::string cookie = CookieFor(subject);
  EXPECT_EQ(Take(cookie).body, "[Статья «" + expected + "» сохранена]");
}

// Only a cookie this process signed says anything: a made-up one, one whose subject or kind
// was changed, or one signed under another key gives no message, and each is removed.
TEST_F(NoticeTest, CookiesNotSignedHereSayNothingButAreRemoved) {
  const std::string real = CookieFor("Моя статья");
  const std::string value = real.substr(real.find('=') + 1);
  const std::string signature = value.substr(value.rfind('.') + 1);
  EXPECT_EQ(signature.size(), 32u) << real;
  // Covers values with no dot, with a plain word where the signature belongs, with a real
  // signature over another text, with the signature missing, and with one digit too many.
  for (const std::string& crafted :
       {std::string(), std::string("nokind"), std::string("article-saved.Hacked"),
        "article-saved.Hacked." + signature, "article-deleted.Моя%20статья." + signature,
        value.substr(0, value.rfind('.')), value + "0", std::string("article-saved.%0Aline")}) {
    SCOPED_TRACE(crafted);
    auto r = Take("quorvale_notice=" + crafted);
    EXPECT_EQ(r.body, "[]");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.Header("Set-Cookie").find("Max-Age=0"), std::string::npos);
  }
  // The untouched cookie still reads, so the refusals above came from the changes and not from the
  // key.
  EXPECT_EQ(Take(real).body, "[Статья «Моя статья» сохранена]");
  // Under another key, the same cookie no longer verifies.
  SetNoticeKey("another site's secret");
  EXPECT_EQ(Take(real).body, "[]");
  // A cookie made after the change reads again: setting and taking both use the new key.
  EXPECT_EQ(Take(CookieFor("Моя статья")).body, "[Статья «Моя статья» сохранена]");
}

}  // namespace
}  // namespace blog::services::handler::admin
