// What the server does with requests it cannot read: each reaches the error handler with its
// code, and the connection ends. Timeouts are shortened so the cases run quickly.
#include <gtest/gtest.h>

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
       "POST /in HTTP/1.1\r\nContent-Length: 1024\r\n\r\n" + std::string(1024, 'a'), 200, "1024"},
      {"body over the limit",
       "POST /in HTTP/1.1\r\nContent-Length: 1025\r\n\r\n" + std::string(1025, 'a'), 413,
       "error page: 413 path=/in"},
      {"chunked body over the limit",
       "POST /in HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" + std::string(1024, 'a') +
           "\r\n1\r\nb\r\n0\r\n\r\n",
       413, "error page: 413 path=/in"},
      {"headers over the limit",
       "GET /in HTTP/1.1\r\nX-Big: " + std::string(4000, 'h') + "\r\n\r\n", 431,
       "error page: 431 path=/in"},
      {"malformed request line", "GARBAGE\r\n\r\n", 400, "error page: 400 path="},
      {"bad content length", "POST /in HTTP/1.1\r\nContent-Length: x\r\n\r\n", 400,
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
  ASSERT_TRUE(
      conn->Write("POST /in HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
  auto interim = conn->Read();
  ASSERT_TRUE(interim) << interim.error().Text();
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(conn->Write("data"));
  auto r = conn->Read();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->body, "data");
}

}  // namespace
}  // namespace platform::http
