// The server's threading: the request context suspends a request without blocking its thread,
// many connections are served at once, and Stop ends open connections.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "platform/async/yield.h"
#include "platform/http/app.h"
#include "platform/http/test_server.h"

namespace platform::http {
namespace {

using platform::error::Status;
using testing::Connection;
using testing::TestServer;

TEST(Server, RequestContextSuspendsWithoutBlockingTheThread) {
  std::atomic<bool> fast_done{false};
  std::atomic<bool> slow_saw_fast{false};
  std::promise<void> slow_started;
  TestServer server({.threads = 1});  // one I/O thread: a blocked thread would serialize
  server.app().Get("/slow", [&](Ctx& c) -> Status {
    platform::async::Context ctx = c.Context();
    if (ctx.IsBackground()) return platform::error::Fail("handler got the background context");
    const auto& yield = platform::async::YieldOf(ctx);
    boost::asio::steady_timer timer(yield.get_executor());
    slow_started.set_value();
    // Wait until the other request has been answered, suspending each time.
    for (int i = 0; i < 200 && !fast_done; ++i) {
      timer.expires_after(std::chrono::milliseconds(10));
      timer.async_wait(yield);
    }
    slow_saw_fast = fast_done.load();
    return c.Send("slow");
  });
  server.app().Get("/fast", [&](Ctx& c) {
    fast_done = true;
    return c.Send("fast");
  });
  server.Start();
  auto slow = Connection::Open(server.port());
  ASSERT_TRUE(slow);
  ASSERT_TRUE(slow->Write("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The slow request is under way on the only thread before the fast one is sent.
  ASSERT_EQ(slow_started.get_future().wait_for(std::chrono::seconds(20)),
            std::future_status::ready);
  EXPECT_EQ(server.Get("/fast").body, "fast");
  auto r = slow->Read();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->body, "slow");
  EXPECT_TRUE(slow_saw_fast.load());
}

TEST(Server, ManyConnectionsAtOnce) {
  TestServer server({.threads = 4});
  server.app().Get("/echo/:n", [](Ctx& c) { return c.Send(std::string(c.Params("n"))); });
  server.Start();
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&, t] {
      auto conn = Connection::Open(server.port());
      if (!conn) return;
      for (int i = 0; i < 50; ++i) {
        const std::string n = std::to_string(t * 1000 + i);
        auto r = conn->Do({.target = "/echo/" + n});
        if (r && r->status == 200 && r->body == n) ++good;
      }
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(good.load(), 8 * 50);
}

TEST(Server, StopEndsOpenConnections) {
  auto server = std::make_unique<TestServer>();
  server->app().Get("/", [](Ctx& c) { return c.Send("ok"); });
  server->Start();
  auto conn = Connection::Open(server->port(), std::chrono::seconds(5));
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->Do({}));
  server.reset();  // Stop with a keep-alive connection open must not wait for it
  EXPECT_TRUE(conn->ClosedByPeer());
}

}  // namespace
}  // namespace platform::http

namespace platform::http {
namespace {

TEST(Server, ConnectionsOverTheLimitAreClosed) {
  Config config;
  config.limits.max_connections = 2;
  TestServer server(config);
  server.app().Get("/", [](Ctx& c) { return c.Send("ok"); });
  server.Start();
  {
    auto a = Connection::Open(server.port());
    auto b = Connection::Open(server.port());
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->Do({}));
    ASSERT_TRUE(b->Do({}));
    auto c = Connection::Open(server.port());
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->ClosedByPeer());
  }
  // Closed connections make room again, as soon as the server has seen them close: a new
  // connection is tried until one is served (bounded).
  platform::error::Result<testing::Response> r = platform::error::Fail("not tried");
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !r && std::chrono::steady_clock::now() < until;) {
    auto d = Connection::Open(server.port());
    ASSERT_TRUE(d);
    r = d->Do({});
  }
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->body, "ok");
}

}  // namespace
}  // namespace platform::http

namespace platform::http {
namespace {

TEST(Server, StopDoesNotWaitForSlowTasks) {
  auto server = std::make_unique<TestServer>();
  server->app().Every(std::chrono::hours(1), [] {});
  server->Start();
  const auto start = std::chrono::steady_clock::now();
  server.reset();
  // Generous bound: only a stop that waits for the task's hour would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace platform::http
