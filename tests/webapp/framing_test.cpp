// Strict HTTP/1.1 framing through the real binary: transfer codings that could smuggle a
// second request, trailer fields posing as headers, Host; and the header fields every answer
// carries, with "100 Continue" only past the guards.

#include <cstdio>
#include <string>
#include <vector>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

using platform::http::testing::Connection;

class WebFraming : public ResetSiteTest<WebFraming> {
 public:
  static SiteOptions Options() { return {}; }

 protected:
  void SetUp() override {
    ResetSiteTest::SetUp();
    if (HasFatalFailure()) return;
    site().InsertArticle({.url = "hello", .title = "Привет"});
  }
};

std::string Hex(std::size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx", n);
  return text;
}

// The bytes sent as the body of a request whose framing is refused: read as a second request
// by a server that takes the body for "nothing", they would be answered.
const std::string kSmuggled = "GET /article/hello HTTP/1.1\r\nHost: x\r\n\r\n";

TEST_F(WebFraming, TransferCodingsOtherThanAFinalChunkedAreRefusedAndClose) {
  struct Case {
    std::string codings;  // the Transfer-Encoding lines
    int status;
  };
  const Case cases[] = {
      {"Transfer-Encoding: gzip\r\n", 501},
      {"Transfer-Encoding: identity\r\n", 501},
      {"Transfer-Encoding: xchunked\r\n", 501},
      {"Transfer-Encoding: gzip, chunked\r\n", 501},
      {"Transfer-Encoding: chunked, gzip\r\n", 400},
      {"Transfer-Encoding: chunked, chunked\r\n", 400},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 400},
      {"Transfer-Encoding: gzip\r\nContent-Length: " + std::to_string(kSmuggled.size()) + "\r\n",
       400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codings);
    auto conn = Connection::Open(site().Port());
    ASSERT_TRUE(conn) << conn.error().Text();
    ASSERT_TRUE(conn->Write("POST / HTTP/1.1\r\nHost: x\r\n" + c.codings + "\r\n" + kSmuggled));
    auto r = conn->Read();
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->Header("Connection"), "close");
    EXPECT_TRUE(IsInternalErrorPage(*r, c.status));
    EXPECT_TRUE(conn->ClosedByPeer()) << "a second answer followed";
  }
}

// Fields of a chunked body's trailer are never taken as request headers: credentials or a
// content type sent only there count for nothing.
TEST_F(WebFraming, TrailerFieldsAreNotHeaders) {
  const std::string form = "url=from-trailer&tag=Trailer";
  const std::string chunked =
      "Transfer-Encoding: chunked\r\n\r\n" + Hex(form.size()) + "\r\n" + form + "\r\n0\r\n";
  struct Case {
    std::string name, head, trailer;
    int status;
  };
  const Case cases[] = {
      {"credentials in the trailer", "Content-Type: application/x-www-form-urlencoded\r\n",
       "Authorization: " + std::string(kAuthorization) + "\r\n", 401},
      {"content type in the trailer", "Authorization: " + std::string(kAuthorization) + "\r\n",
       "Content-Type: application/x-www-form-urlencoded\r\n", 422},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = Connection::Open(site().Port());
    ASSERT_TRUE(conn) << conn.error().Text();
    ASSERT_TRUE(conn->Write("POST /admin/tag/add HTTP/1.1\r\nHost: x\r\n" + c.head + chunked +
                            c.trailer + "\r\n"));
    auto r = conn->Read();
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->status, c.status) << r->body;
  }
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM tag"), "0");
  // The same form with its fields in the header is stored: the cases above failed for the
  // trailer alone.
  const Response stored = site().Owner(
      "POST", "/admin/tag/add", {{"Content-Type", "application/x-www-form-urlencoded"}}, form);
  EXPECT_EQ(stored.status, 302) << stored.body;
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM tag"), "1");
}

// A client that ends its side right after its request (as `nc -N` and some health checkers
// do) still reads: a page built from the database is answered, then the connection closes.
TEST_F(WebFraming, AHalfClosedClientGetsItsAnswer) {
  site().InsertArticle({.url = "half", .title = "Половина"});
  for (const std::string target : {"/article/half", "/", "/rss.xml"}) {
    SCOPED_TRACE(target);
    site().Flush();  // built from the database, not answered from memory
    auto conn = Connection::Open(site().Port());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(conn->ShutdownWrite());
    auto r = conn->Read();
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(Contains(r->body, "Половина")) << r->body;
    EXPECT_TRUE(conn->ClosedByPeer());
  }
}

TEST_F(WebFraming, HostExactlyOnce) {
  struct Case {
    std::string name, head;
    int status;
  };
  const Case cases[] = {
      {"one Host", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 200},
      {"no Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"two Hosts", "GET / HTTP/1.1\r\nHost: x\r\nHost: x\r\n\r\n", 400},
      {"two different Hosts", "GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400},
      {"Host that is no host", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", 400},
      // (A static file: pages need a Host to make their links from when PUBLIC_URL is empty.)
      {"HTTP/1.0 without Host", "GET /robots.txt HTTP/1.0\r\n\r\n", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = Connection::Open(site().Port());
    ASSERT_TRUE(conn) << conn.error().Text();
    ASSERT_TRUE(conn->Write(c.head));
    auto r = conn->Read();
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->status, c.status);
  }
}

// Every answer says nosniff; the administration and the metrics page are never cached or
// framed, also when they refuse; public pages send the referrer policy.
TEST_F(WebFraming, HeaderFieldsOfEveryAnswer) {
  struct Case {
    std::string name, target;
    bool owner;
    int status;
    bool private_page;
    std::string cache_control;
  };
  const Case cases[] = {
      {"main page", "/", false, 200, false, ""},
      {"article page", "/article/hello", false, 200, false, ""},
      {"not found", "/nothing", false, 404, false, ""},
      // Static files revalidate unless asked for with their version.
      {"static file", "/css/style.css", false, 200, false, "no-cache"},
      {"administration", "/admin", true, 200, true, "no-store"},
      {"administration, refused", "/admin/tag", false, 401, true, "no-store"},
      {"administration, not found", "/admin/nothing", true, 404, true, "no-store"},
      {"metrics", "/metrics", true, 200, true, "no-store"},
      {"metrics, refused", "/METRICS/", false, 401, true, "no-store"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Response r = c.owner ? site().Owner("GET", c.target) : site().Get(c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r.Header("Referrer-Policy"), "strict-origin-when-cross-origin");
    EXPECT_EQ(r.Header("Cache-Control"), c.cache_control);
    EXPECT_EQ(r.Header("X-Frame-Options"), c.private_page ? "DENY" : "");
    EXPECT_EQ(r.Header("Content-Security-Policy"), c.private_page ? "frame-ancestors 'none'" : "");
  }
  // Answers to requests that cannot be read carry it too.
  auto conn = Connection::Open(site().Port());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->Write("GET / HTTP/1.1\r\n\r\n"));
  auto r = conn->Read();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->Header("X-Content-Type-Options"), "nosniff");
}

// A client that waits for "100 Continue" before sending its body hears the guard's refusal
// instead; one with credentials gets the interim answer and is served.
TEST_F(WebFraming, ContinueOnlyPastTheGuards) {
  const std::string form = "url=late&tag=Late";
  const std::string head =
      "POST /admin/tag/add HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: " +
      std::to_string(form.size()) + "\r\n";
  {
    auto conn = Connection::Open(site().Port());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Write(head + "\r\n"));
    auto r = conn->Read();
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->status, 401);
  }
  auto conn = Connection::Open(site().Port());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->Write(head + "Authorization: " + std::string(kAuthorization) + "\r\n\r\n"));
  auto interim = conn->Read();
  ASSERT_TRUE(interim) << interim.error().Text();
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(conn->Write(form));
  auto r = conn->Read();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->status, 302) << r->body;
  EXPECT_EQ(site().Scalar("SELECT count(*) FROM tag WHERE url = 'late'"), "1");
}

}  // namespace
}  // namespace blog::tests::webapp
