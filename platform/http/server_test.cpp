// The server's threading: the request context suspends a request without blocking its thread,
// many connections are served at once, and Stop ends open connections.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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
  // Handed out by one socket's thread, and accepted by each thread's own socket.
  for (const bool reuse_port : {false, true}) {
    SCOPED_TRACE(reuse_port ? "a socket per thread" : "one socket");
    TestServer server({.threads = 4, .reuse_port = reuse_port});
    server.app().Get("/echo/:n", [](Ctx& c) { return c.Send(std::string(c.Params("n"))); });
    server.Start();
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t) {
      clients.emplace_back([&, t] {
        // New connections one after another, so that every socket gets some.
        for (int i = 0; i < 50; ++i) {
          auto conn = Connection::Open(server.port());
          if (!conn) return;
          const std::string n = std::to_string(t * 1000 + i);
          auto r = conn->Do({.target = "/echo/" + n});
          if (r && r->status == 200 && r->body == n) ++good;
        }
      });
    }
    for (auto& c : clients) c.join();
    EXPECT_EQ(good.load(), 8 * 50);
    // A stop closes every socket: nothing answers on the port afterwards.
    const int port = server.port();
    server.app().Stop();
    EXPECT_FALSE(Connection::Open(port, std::chrono::milliseconds(500)));
  }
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

// A handler that waits, suspended, until the test lets it go (or its coroutine is cancelled),
// and tells the test when it has started and how its wait ended.
class HeldHandler {
 public:
  Handler Get() {
    return [this](Ctx& c) -> Status {
      const auto& yield = platform::async::YieldOf(c.Context());
      boost::asio::steady_timer timer(yield.get_executor());
      Started();
      boost::system::error_code ec;
      while (!released_ && !ec) {
        // As every wait through a context must: a cancellation that came between two waits
        // is seen here, not lost.
        if (platform::async::Cancelled(c.Context())) {
          ec = boost::asio::error::operation_aborted;
          break;
        }
        timer.expires_after(std::chrono::milliseconds(5));
        timer.async_wait(yield[ec]);
      }
      Ended(ec);
      if (ec) return platform::error::Fail("held wait ended: " + ec.message());
      return c.Send("held");
    };
  }
  // Waits (up to 10 s) until `n` requests have started.
  bool WaitStarted(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return started_ >= n; });
  }
  // Waits (up to 10 s) for a request's wait to end; its error code.
  std::optional<boost::system::error_code> WaitEnded() {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::seconds(10), [&] { return !ended_.empty(); })) {
      return std::nullopt;
    }
    auto ec = ended_.front();
    ended_.erase(ended_.begin());
    return ec;
  }
  void Release() { released_ = true; }

 private:
  void Started() {
    std::lock_guard lock(mu_);
    ++started_;
    cv_.notify_all();
  }
  void Ended(boost::system::error_code ec) {
    std::lock_guard lock(mu_);
    ended_.push_back(ec);
    cv_.notify_all();
  }
  std::atomic<bool> released_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  int started_ = 0;
  std::vector<boost::system::error_code> ended_;
};

// At the cap, the connection that has waited longest for its next request makes room.
TEST(Server, AtTheCapTheLongestIdleConnectionIsClosed) {
  Config config;
  config.limits.max_connections = 3;
  TestServer server(config);
  server.app().Get("/", [](Ctx& c) { return c.Send("ok"); });
  server.Start();
  std::vector<Connection> idle;
  for (int i = 0; i < 3; ++i) {
    auto conn = Connection::Open(server.port());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Do({}));
    idle.push_back(std::move(*conn));
  }
  auto fresh = Connection::Open(server.port());
  ASSERT_TRUE(fresh);
  auto r = fresh->Do({});
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->body, "ok");
  EXPECT_TRUE(idle[0].ClosedByPeer());  // the oldest
  for (int i = 1; i < 3; ++i) {
    auto again = idle[i].Do({});
    ASSERT_TRUE(again) << i << ": " << again.error().Text();
    EXPECT_EQ(again->body, "ok");
  }
}

// When every connection is busy with a request, a new one is closed at once.
TEST(Server, AtTheCapWithEveryConnectionBusyNewOnesAreClosed) {
  Config config;
  config.limits.max_connections = 2;
  TestServer server(config);
  HeldHandler held;
  server.app().Get("/held", held.Get());
  server.app().Get("/", [](Ctx& c) { return c.Send("ok"); });
  server.Start();
  std::vector<Connection> busy;
  for (int i = 0; i < 2; ++i) {
    auto conn = Connection::Open(server.port());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Write("GET /held HTTP/1.1\r\nHost: x\r\n\r\n"));
    busy.push_back(std::move(*conn));
  }
  ASSERT_TRUE(held.WaitStarted(2));
  auto refused = Connection::Open(server.port());
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->ClosedByPeer());
  held.Release();
  for (auto& conn : busy) {
    auto r = conn.Read();
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->body, "held");
  }
  // Busy connections turned idle make room again.
  auto later = Connection::Open(server.port());
  ASSERT_TRUE(later);
  auto r = later->Do({});
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->body, "ok");
}

// A client that resets its connection while its read is handled cancels the request: the
// handler's wait ends with operation_aborted, and its error reaches no error handler (nobody
// is there to see a page, and its error is the cancellation).
TEST(Server, ClientGoneCancelsItsRead) {
  std::atomic<int> errors{0};
  TestServer server({.error_handler = [&](Ctx&, const platform::error::Error&) -> Status {
    ++errors;
    return {};
  }});
  HeldHandler held;
  server.app().Get("/held", held.Get());
  server.Start();
  auto conn = Connection::Open(server.port());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->Write("GET /held HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(held.WaitStarted(1));
  conn->Reset();
  auto ended = held.WaitEnded();
  ASSERT_TRUE(ended) << "the handler was not cancelled";
  EXPECT_EQ(*ended, boost::asio::error::operation_aborted);
  server.app().Stop();  // the handler has returned when the threads are joined
  EXPECT_EQ(errors.load(), 0);
}

// A write is never cut short by its client: gone or not, its handler runs to its end.
TEST(Server, ClientGoneLetsItsWriteFinish) {
  TestServer server;
  HeldHandler held;
  server.app().Post("/held", held.Get());
  server.Start();
  auto conn = Connection::Open(server.port());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->Write("POST /held HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_TRUE(held.WaitStarted(1));
  conn->Reset();
  // Had the write been cancelled, its wait would have ended by itself meanwhile.
  auto other = Connection::Open(server.port());
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->Write("POST /held HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_TRUE(held.WaitStarted(2));
  held.Release();
  for (int i = 0; i < 2; ++i) {
    auto ended = held.WaitEnded();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(*ended) << ended->message();
  }
  auto r = other->Read();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->body, "held");
}

// A client that ends its side after a whole request (shutdown SHUT_WR) still reads: it gets
// the answer of a handler that waits, and then the connection closes.
TEST(Server, HalfClosedClientGetsItsAnswer) {
  TestServer server;
  HeldHandler held;
  server.app().Get("/held", held.Get());
  server.Start();
  auto conn = Connection::Open(server.port());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->Write("GET /held HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(conn->ShutdownWrite());
  ASSERT_TRUE(held.WaitStarted(1));
  held.Release();
  auto r = conn->Read();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "held");
  EXPECT_TRUE(conn->ClosedByPeer());
}

// A request pipelined behind the one being handled is no sign of a client gone.
TEST(Server, PipelinedRequestDoesNotCancel) {
  TestServer server;
  HeldHandler held;
  server.app().Get("/held", held.Get());
  server.app().Get("/next", [](Ctx& c) { return c.Send("next"); });
  server.Start();
  auto conn = Connection::Open(server.port());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->Write("GET /held HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(held.WaitStarted(1));
  ASSERT_TRUE(conn->Write("GET /next HTTP/1.1\r\nHost: x\r\n\r\n"));
  held.Release();
  auto ended = held.WaitEnded();
  ASSERT_TRUE(ended);
  EXPECT_FALSE(*ended) << ended->message();
  auto first = conn->Read();
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->body, "held");
  auto second = conn->Read();
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_EQ(second->body, "next");
}

// Shutdown: nothing new is accepted, idle connections close at once, a request in flight is
// answered (closing its connection) and the stop reports nothing cut off.
TEST(Server, ShutdownAnswersRequestsInFlight) {
  TestServer server;
  HeldHandler held;
  server.app().Get("/held", held.Get());
  server.app().Get("/", [](Ctx& c) { return c.Send("ok"); });
  server.Start();
  auto idle = Connection::Open(server.port());
  ASSERT_TRUE(idle);
  ASSERT_TRUE(idle->Do({}));
  auto busy = Connection::Open(server.port());
  ASSERT_TRUE(busy);
  ASSERT_TRUE(busy->Write("GET /held HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(held.WaitStarted(1));
  std::optional<App::ShutdownReport> report;
  std::thread stopper([&] { report = server.app().Shutdown(std::chrono::seconds(20)); });
  EXPECT_TRUE(idle->ClosedByPeer());
  held.Release();
  auto r = busy->Read();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->body, "held");
  EXPECT_EQ(r->Header("Connection"), "close");
  stopper.join();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->cut_off, 0);
  EXPECT_FALSE(Connection::Open(server.port()));  // no longer listening
}

// At the drain limit what is still in flight is cut off: its handler is cancelled.
TEST(Server, ShutdownCutsOffAtTheDrainLimit) {
  TestServer server;
  HeldHandler held;
  server.app().Get("/held", held.Get());
  server.Start();
  auto busy = Connection::Open(server.port());
  ASSERT_TRUE(busy);
  ASSERT_TRUE(busy->Write("GET /held HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(held.WaitStarted(1));
  const App::ShutdownReport report = server.app().Shutdown(std::chrono::milliseconds(200));
  EXPECT_EQ(report.cut_off, 1);
  auto ended = held.WaitEnded();
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, boost::asio::error::operation_aborted);
  EXPECT_TRUE(busy->ClosedByPeer());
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

// A periodic task that takes long (reading a large /proc file) runs beside the I/O threads:
// requests are answered while it works.
TEST(Server, ASlowTaskHoldsNoRequestUp) {
  std::mutex mu;
  std::condition_variable cv;
  bool started = false, released = false;
  TestServer server({.threads = 1});
  server.app().Get("/", [](Ctx& c) { return c.Send("ok"); });
  server.app().Every(std::chrono::milliseconds(10), [&] {
    std::unique_lock lock(mu);
    started = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  });
  server.Start();
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return started; }));
  }
  auto r = testing::Get(server.port(), "/");
  {
    std::lock_guard lock(mu);
    released = true;
  }
  cv.notify_all();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->body, "ok");
}

}  // namespace
}  // namespace platform::http
