// Compression, Vary and 304 on the way out, through a real loopback server.
#include "platform/middleware/representation.h"

#include <gtest/gtest.h>

#include "platform/http/etag.h"
#include "platform/http/test_server.h"

namespace platform::middleware {
namespace {

namespace compress = platform::compress;
using platform::http::Ctx;
using platform::http::testing::Request;
using platform::http::testing::Response;
using platform::http::testing::TestServer;

// About 6.9 kB of repetitive text: 200 paragraphs of 33 to 35 bytes each, the Cyrillic letters
// taking two bytes. The tests need it large enough to be compressed and repetitive enough to
// shrink below half.
const std::string kPage = [] {
  std::string page = "<!DOCTYPE html><title>t</title>";
  for (int i = 0; i < 200; ++i) page += "<p>Строка номер " + std::to_string(i) + "</p>\n";
  return page;
}();

class RepresentationTest : public ::testing::Test {
 protected:
  // Each route stands for one case of the rules: a large page with a tag, a body too small to
  // gain, a type that is not compressible, a body already encoded, and a failure. The middleware
  // is registered first so that it wraps them all.
  void SetUp() override {
    auto& app = server_.app();
    app.Use(Representation());
    app.Get("/page", [](Ctx& c) {
      c.SetHeader("ETag", platform::http::ETagOf(kPage));
      return c.Send(kPage, "text/html; charset=utf-8");
    });
    app.Get("/small", [](Ctx& c) { return c.Send("{\"a\":1}", "application/json"); });
    app.Get("/png", [](Ctx& c) { return c.Send(std::string(4096, 'x'), "image/png"); });
    app.Get("/ready", [](Ctx& c) {
      // The body is not really Brotli. The label is enough, because the middleware looks at the
      // header and not at the bytes.
      c.SetHeader("Content-Encoding", "br");
      return c.Send(std::string(4096, 'x'), "text/html");
    });
    app.Get("/fails",
            [](Ctx&) -> platform::error::Status { return platform::error::Fail("broken"); });
    server_.Start();
  }
  Response Get(std::string target, std::vector<std::pair<std::string, std::string>> h = {}) {
    return server_.Get(target, std::move(h));
  }
  TestServer server_;
};

TEST_F(RepresentationTest, CompressesByAcceptEncodingAndAlwaysVaries) {
  struct Case {
    std::string accept;
    compress::Encoding want;
  };
  // At equal weight Brotli wins over gzip. A higher weight turns that round (0.9 against 0.1), and
  // q=0 rules a coding out, so with both at 0 the plain body is sent.
  const Case cases[] = {
      {"", compress::Encoding::kIdentity},
      {"gzip", compress::Encoding::kGzip},
      {"br, gzip", compress::Encoding::kBrotli},
      {"br;q=0.1, gzip;q=0.9", compress::Encoding::kGzip},
      {"br;q=0, gzip;q=0", compress::Encoding::kIdentity},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("Accept-Encoding: " + c.accept);
    std::vector<std::pair<std::string, std::string>> headers;
    // The empty case sends no Accept-Encoding header at all, rather than an empty one.
    if (!c.accept.empty()) headers.emplace_back("Accept-Encoding", c.accept);
    const Response r = Get("/page", headers);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Vary"), "Accept-Encoding");
    const std::string strong = platform::http::ETagOf(kPage);
    if (c.want == compress::Encoding::kIdentity) {
      EXPECT_FALSE(r.HasHeader("Content-Encoding"));
      EXPECT_EQ(r.body, kPage);
      EXPECT_EQ(r.Header("ETag"), strong);
      continue;
    }
    EXPECT_EQ(r.Header("Content-Encoding"), compress::Name(c.want));
    EXPECT_EQ(r.Header("ETag"), platform::http::ETagInCoding(strong, compress::Name(c.want)));
    EXPECT_LT(r.body.size(), kPage.size() / 2);
    auto plain = compress::Decompress(r.body, c.want, 1 << 20);
    ASSERT_TRUE(plain) << plain.error().Text();
    EXPECT_EQ(*plain, kPage);
  }
}

TEST_F(RepresentationTest, LeavesWhatDoesNotGain) {
  const std::vector<std::pair<std::string, std::string>> br = {{"Accept-Encoding", "br"}};
  const Response small = Get("/small", br);
  EXPECT_EQ(small.body, "{\"a\":1}");
  EXPECT_FALSE(small.HasHeader("Content-Encoding"));
  // Vary is added before the size is looked at, so even a body too small to compress carries it.
  EXPECT_EQ(small.Header("Vary"), "Accept-Encoding");
  const Response png = Get("/png", br);
  EXPECT_EQ(png.body.size(), 4096u);
  // A type that is not compressible returns before Vary is added: its bytes do not depend on
  // Accept-Encoding.
  EXPECT_FALSE(png.HasHeader("Vary"));
  const Response ready = Get("/ready", br);
  EXPECT_EQ(ready.body, std::string(4096, 'x')) << "compressed twice";
  // A failure passes through untouched, for the error handler.
  const Response failed = Get("/fails", br);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "broken");
}

TEST_F(RepresentationTest, NotModifiedWhenIfNoneMatchNamesTheCodingsTag) {
  const std::string strong = platform::http::ETagOf(kPage);
  const std::string br_tag = platform::http::ETagInCoding(strong, "br");
  struct Case {
    std::string accept, if_none_match;
    int status;
  };
  // The tag must name the bytes this client would get. With "br" the page's tag is br_tag, so the
  // strong tag of the plain page does not match and the answer is 200; with gzip the br tag fails
  // likewise. A W/ prefix is ignored in the comparison, one match in a list is enough, and "*"
  // matches too.
  const Case cases[] = {
      {"", strong, 304},     {"", "W/" + strong, 304},
      {"br", br_tag, 304},   {"br", "\"other\", " + br_tag, 304},
      {"br", "*", 304},      {"br", strong, 200},  // the tag of other bytes
      {"gzip", br_tag, 200}, {"", "\"other\"", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept + " / " + c.if_none_match);
    std::vector<std::pair<std::string, std::string>> headers = {{"If-None-Match", c.if_none_match}};
    if (!c.accept.empty()) headers.emplace_back("Accept-Encoding", c.accept);
    const Response r = Get("/page", headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.Header("Vary"), "Accept-Encoding");
    if (c.status == 304) {
      EXPECT_EQ(r.body, "");
      // The 304 cases use either no coding or br, so these two tags cover them.
      EXPECT_EQ(r.Header("ETag"), c.accept.empty() ? strong : br_tag);
    }
  }
  // Only reads are conditional here.
  Request post;
  post.method = "POST";
  post.target = "/page";
  post.headers = {{"If-None-Match", strong}};
  EXPECT_NE(server_.Do(post).status, 304);
}

}  // namespace
}  // namespace platform::middleware
