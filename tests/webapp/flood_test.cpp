// Connections and memory under a flood, through the real binary: silent connections cannot
// lock readers out, the first request must come within the read limit, and the bodies held at
// once are bounded.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/webapp/site.h"

namespace blog::tests::webapp {
namespace {

using platform::http::testing::Connection;

// An open-files limit of 400 leaves room for 200 connections beside the server's other files.
constexpr unsigned long kOpenFiles = 400;
constexpr int kRoom = 200;

class WebFlood : public SharedSiteTest<WebFlood> {
 public:
  static SiteOptions Options() { return {.open_files = kOpenFiles}; }
};

// More silent connections than there is room for: a reader still gets the page, since the
// connection that has waited longest makes room for it.
TEST_F(WebFlood, SilentConnectionsDoNotLockReadersOut) {
  std::vector<Connection> silent;
  for (int i = 0; i < kRoom + 50; ++i) {
    auto conn = Connection::Open(site().Port());
    ASSERT_TRUE(conn) << i << ": " << conn.error().Text();
    silent.push_back(std::move(*conn));
  }
  for (int reader = 0; reader < 3; ++reader) {
    auto conn = Connection::Open(site().Port(), std::chrono::seconds(5));
    ASSERT_TRUE(conn) << conn.error().Text();
    auto r = conn->Do({});
    ASSERT_TRUE(r) << "reader " << reader << ": " << r.error().Text();
    EXPECT_EQ(r->status, 200);
  }
  // The server said once why it holds fewer connections than it may.
  EXPECT_TRUE(Contains(site().ServerLog(), "open files limit 400 leaves room for 200 connections"))
      << site().ServerLog();
}

// A connection that sends nothing is closed at the read limit (10 s), not kept for the idle
// limit (60 s).
TEST_F(WebFlood, SilentConnectionIsClosedAtTheReadLimit) {
  auto conn = Connection::Open(site().Port(), std::chrono::seconds(30));
  ASSERT_TRUE(conn);
  EXPECT_TRUE(conn->ClosedByPeer());
}

// 64 bodies of 4 MiB being read at once fill the 256 MiB bound: the next one is refused with
// 503 and Retry-After, and is served once a body is done.
TEST_F(WebFlood, BodiesReadAtOnceAreBounded) {
  const std::string head = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 4194304\r\n\r\n";
  std::vector<Connection> holding;
  for (int i = 0; i < 64; ++i) {
    auto conn = Connection::Open(site().Port(), std::chrono::seconds(10));
    ASSERT_TRUE(conn) << conn.error().Text();
    ASSERT_TRUE(conn->Write(head + "x"));
    holding.push_back(std::move(*conn));
  }
  // The held bodies may still be on their way to the server: try, with whole bodies, until
  // the bound shows.
  const std::string whole = head + std::string(4194304, 'y');
  std::optional<Response> refused;
  for (int i = 0; i < 100 && !refused; ++i) {
    auto conn = Connection::Open(site().Port(), std::chrono::seconds(10));
    ASSERT_TRUE(conn) << conn.error().Text();
    (void)conn->Write(whole);  // the server may stop reading early
    auto r = conn->Read();
    ASSERT_TRUE(r) << r.error().Text();
    if (r->status == 503) refused = *r;
  }
  ASSERT_TRUE(refused) << "no body was refused";
  EXPECT_EQ(refused->Header("Retry-After"), "5");
  // The busy page: the visitor may simply try again.
  EXPECT_TRUE(Contains(refused->body, "Сервер перегружен")) << refused->body;
  // One held body finished: its answer (405: POST on the main page), then room for another.
  ASSERT_TRUE(holding[0].Write(std::string(4194303, 'x')));
  auto done = holding[0].Read();
  ASSERT_TRUE(done) << done.error().Text();
  EXPECT_EQ(done->status, 405);
  // The server gives the finished body's share back once its answer is written, which may be
  // just after the client read it: a new body is tried until it is served (bounded).
  int status = 0;
  for (int i = 0; i < 50 && status != 405; ++i) {
    auto conn = Connection::Open(site().Port(), std::chrono::seconds(10));
    ASSERT_TRUE(conn);
    (void)conn->Write(head + std::string(4194304, 'z'));
    auto r = conn->Read();
    ASSERT_TRUE(r) << r.error().Text();
    status = r->status;
  }
  EXPECT_EQ(status, 405);
}

}  // namespace
}  // namespace blog::tests::webapp
