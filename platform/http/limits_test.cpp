// What the server does with requests it cannot read: each reaches the error handler with its
// code, and the connection ends. Timeouts are shortened so the cases run quickly.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "platform/http/app.h"
#include "platform/http/test_server.h"

namespace platform::http {
namespace {

using platform::error::Error;
using platform::error::Status;
using testing::Connection;
using testing::TestServer;

Config SmallLimits() {
  Config config;
  config.error_handler = [](Ctx& c, const Error& e) -> Status {
    return c.Send("error page: " + std::to_string(e.Code().value_or(0)) +
                  " path=" + std::string(c.Path()));
  };
  config.limits.body_bytes = 1024;
  config.limits.header_bytes = 2048;
  config.limits.read_timeout = std::chrono::milliseconds(300);
  config.limits.idle_timeout = std::chrono::milliseconds(400);
  config.limits.write_timeout = std::chrono::milliseconds(2000);
  return config;
}

TEST(Limits, UnreadableRequestsReachTheErrorHandler) {
  TestServer server(SmallLimits());
  server.app().Post("/in", [](Ctx& c) { return c.Send(std::to_string(c.Body().size())); });
  server.Start();
  struct Case {
    std::string name, bytes;
    int status;
    std::string body;
  } cases[] = {
      {"body at the limit",
       "POST /in HTTP/1.1\r\nHost: x\r\nContent-Length: 1024\r\n\r\n" + std::string(1024, 'a'), 200,
       "1024"},
      {"body over the limit",
       "POST /in HTTP/1.1\r\nHost: x\r\nContent-Length: 1025\r\n\r\n" + std::string(1025, 'a'), 413,
       "error page: 413 path=/in"},
      {"chunked body over the limit",
       "POST /in HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" +
           std::string(1024, 'a') + "\r\n1\r\nb\r\n0\r\n\r\n",
       413, "error page: 413 path=/in"},
      {"headers over the limit",
       "GET /in HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(4000, 'h') + "\r\n\r\n", 431,
       "error page: 431 path=/in"},
      {"malformed request line", "GARBAGE\r\n\r\n", 400, "error page: 400 path="},
      {"bad content length", "POST /in HTTP/1.1\r\nHost: x\r\nContent-Length: x\r\n\r\n", 400,
       "error page: 400 path=/in"},
  };
  for (const Case& c : cases) {
    auto conn = Connection::Open(server.port());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Write(c.bytes));
    auto r = conn->Read();
    ASSERT_TRUE(r) << c.name << ": " << r.error().Text();
    EXPECT_EQ(r->status, c.status) << c.name;
    EXPECT_EQ(r->body, c.body) << c.name;
    if (c.status != 200) {
      EXPECT_EQ(r->Header("Connection"), "close") << c.name;
      EXPECT_TRUE(conn->ClosedByPeer()) << c.name;
    }
  }
}

TEST(Limits, SlowRequestGets408) {
  TestServer server(SmallLimits());
  server.app().Get("/", [](Ctx& c) { return c.Send("ok"); });
  server.Start();
  auto conn = Connection::Open(server.port());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->Write("GET / HTTP/1.1\r\nHost: x\r\n"));  // the header never ends
  auto r = conn->Read();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->status, 408);
  EXPECT_EQ(r->body, "error page: 408 path=/");
  EXPECT_TRUE(conn->ClosedByPeer());
}

TEST(Limits, IdleKeepAliveConnectionIsClosed) {
  TestServer server(SmallLimits());
  server.app().Get("/", [](Ctx& c) { return c.Send("ok"); });
  server.Start();
  auto conn = Connection::Open(server.port());
  ASSERT_TRUE(conn);
  auto r = conn->Do({});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "ok");
  // No request follows: the server closes without answering anything.
  EXPECT_TRUE(conn->ClosedByPeer());
}

TEST(Limits, SilentConnectionIsClosedWithoutAnswer) {
  TestServer server(SmallLimits());
  server.Start();
  auto conn = Connection::Open(server.port());
  ASSERT_TRUE(conn);
  EXPECT_TRUE(conn->ClosedByPeer());
}

TEST(Limits, ExpectContinueGetsInterimAnswer) {
  TestServer server(SmallLimits());
  server.app().Post("/in", [](Ctx& c) { return c.Send(std::string(c.Body())); });
  server.Start();
  auto conn = Connection::Open(server.port());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->Write(
      "POST /in HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
  auto interim = conn->Read();
  ASSERT_TRUE(interim) << interim.error().Text();
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(conn->Write("data"));
  auto r = conn->Read();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->body, "data");
}

// A connection's first request must arrive within the read limit, not the idle limit: a
// connection that says nothing cannot hold its place for a minute.
TEST(Limits, FirstRequestMustArriveWithinTheReadLimit) {
  Config config = SmallLimits();
  config.limits.idle_timeout = std::chrono::minutes(10);
  TestServer server(config);
  server.Start();
  auto conn = Connection::Open(server.port(), std::chrono::seconds(5));
  ASSERT_TRUE(conn);
  EXPECT_TRUE(conn->ClosedByPeer());
  // Sending something before the limit does not buy more time for the rest of it.
  auto slow = Connection::Open(server.port(), std::chrono::seconds(5));
  ASSERT_TRUE(slow);
  ASSERT_TRUE(slow->Write("G"));
  auto r = slow->Read();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->status, 408);
}

// The bodies being read at one moment are bounded together: past the bound a request is
// answered 503 with Retry-After (and its connection closes); the bytes come back when a
// request is done.
TEST(Limits, BodiesReadAtOnceAreBounded) {
  Config config = SmallLimits();
  config.limits.read_timeout = std::chrono::seconds(10);
  config.limits.bodies_total_bytes = 1000;
  TestServer server(config);
  server.app().Post("/in", [](Ctx& c) { return c.Send(std::to_string(c.Body().size())); });
  server.Start();
  const std::string head = "POST /in HTTP/1.1\r\nHost: x\r\nContent-Length: 800\r\n\r\n";
  auto first = Connection::Open(server.port());
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->Write(head + "a"));  // holds 800 bytes while the rest is on its way
  // The first body may not have reached the server yet: try until the bound shows.
  std::optional<testing::Response> refused;
  for (int i = 0; i < 100 && !refused; ++i) {
    auto second = Connection::Open(server.port());
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->Write(head + std::string(800, 'b')));
    auto r = second->Read();
    ASSERT_TRUE(r) << r.error().Text();
    if (r->status == 503) refused = *r;
  }
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Header("Retry-After"), "5");
  EXPECT_EQ(refused->Header("Connection"), "close");
  EXPECT_EQ(refused->body, "error page: 503 path=/in");
  ASSERT_TRUE(first->Write(std::string(799, 'a')));
  auto done = first->Read();
  ASSERT_TRUE(done) << done.error().Text();
  EXPECT_EQ(done->body, "800");
  auto third = Connection::Open(server.port());
  ASSERT_TRUE(third);
  ASSERT_TRUE(third->Write(head + std::string(800, 'c')));
  auto r = third->Read();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->body, "800");
}

// "100 Continue" goes out only when a handler asks for the body, so a guard that refuses the
// request answers before the client has sent any of it.
TEST(Limits, ContinueOnlyAfterTheGuardsPassed) {
  TestServer server(SmallLimits());
  auto guarded = server.app().Group("/admin", [](Ctx& c) -> Status {
    if (c.Header("Authorization") != "yes") return c.SetStatus(401).Send("no");
    return c.Next();
  });
  guarded.Post("/in", [](Ctx& c) { return c.Send("got " + std::string(c.Body())); });
  server.Start();
  const std::string head =
      "POST /admin/in HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n";
  {
    auto conn = Connection::Open(server.port());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Write(head + "\r\n"));
    auto r = conn->Read();
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->status, 401);                    // not 100 first
    EXPECT_EQ(r->Header("Connection"), "close");  // the unsent body cannot be framed
  }
  auto conn = Connection::Open(server.port());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->Write(head + "Authorization: yes\r\n\r\n"));
  auto interim = conn->Read();
  ASSERT_TRUE(interim) << interim.error().Text();
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(conn->Write("data"));
  auto r = conn->Read();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->body, "got data");
  EXPECT_EQ(r->Header("Connection"), "");  // read whole: the connection stays
  auto next = conn->Do({.method = "POST",
                        .target = "/admin/in",
                        .headers = {{"Authorization", "yes"}},
                        .body = "more"});
  ASSERT_TRUE(next) << next.error().Text();
  EXPECT_EQ(next->body, "got more");
}

// A body asked for late that cannot be read goes to the error handler like any unreadable
// request.
TEST(Limits, LateBodyFailuresReachTheErrorHandler) {
  TestServer server(SmallLimits());
  server.app().Post("/in", [](Ctx& c) { return c.Send("got " + std::string(c.Body())); });
  server.Start();
  auto conn = Connection::Open(server.port());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->Write(
      "POST /in HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
  auto interim = conn->Read();
  ASSERT_TRUE(interim) << interim.error().Text();
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(conn->Write("da"));  // and no more: the read limit passes
  auto r = conn->Read();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->status, 408);
  EXPECT_EQ(r->body, "error page: 408 path=/in");
  EXPECT_TRUE(conn->ClosedByPeer());
}

// Default header fields go on every answer, the server's own refusals included, unless a
// handler chose its own value.
TEST(Limits, DefaultHeadersOnEveryAnswer) {
  Config config = SmallLimits();
  config.default_headers = {{"X-Content-Type-Options", "nosniff"}, {"X-Test", "default"}};
  TestServer server(config);
  server.app().Get("/", [](Ctx& c) { return c.Send("ok"); });
  server.app().Get("/own", [](Ctx& c) {
    c.SetHeader("X-Test", "own");
    return c.Send("own");
  });
  server.Start();
  struct Case {
    std::string name, bytes, x_test;
  } cases[] = {
      {"route", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "default"},
      {"handler's own value", "GET /own HTTP/1.1\r\nHost: x\r\n\r\n", "own"},
      {"no route", "GET /none HTTP/1.1\r\nHost: x\r\n\r\n", "default"},
      {"unknown method", "BREW / HTTP/1.1\r\nHost: x\r\n\r\n", "default"},
      {"unreadable", "GET / HTTP/1.1\r\n\r\n", "default"},
  };
  for (const Case& c : cases) {
    auto conn = Connection::Open(server.port());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Write(c.bytes));
    auto r = conn->Read();
    ASSERT_TRUE(r) << c.name << ": " << r.error().Text();
    EXPECT_EQ(r->Header("X-Content-Type-Options"), "nosniff") << c.name;
    EXPECT_EQ(r->Header("X-Test"), c.x_test) << c.name;
  }
}

}  // namespace
}  // namespace platform::http
