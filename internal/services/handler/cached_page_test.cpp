// The cache-first rule shared by the public pages, through a real loopback server: a miss
// builds and stores, a hit renders without building, a failed build stores nothing, a page
// whose data was read before a flush is shown but not kept, and concurrent misses of one page
// share one build (its page, its error, or a new build when its leader leaves).

#include "internal/services/handler/cached_page.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "internal/services/cache/cache.h"
#include "platform/async/latch.h"
#include "platform/http/test_client.h"
#include "platform/http/test_server.h"

namespace blog::services::handler {
namespace {

using platform::error::Fail;
using platform::error::Result;
using platform::tmpl::Value;

// Renders "<name>:<n>" from the map's "n", so a response shows which map was used, and
// counts its renders.
class PrintViews final : public platform::http::Views {
 public:
  platform::error::Status Render(std::string& out, std::string_view name, const Value& data,
                                 std::string_view layout) const override {
    ++renders;
    if (layout != "_layout") return Fail("unexpected layout");
    out += std::string(name) + ":" + data.Find("n")->Print();
    return {};
  }
  mutable std::atomic<int> renders{0};
};

struct Fixture {
  std::shared_ptr<interfaces::Cache> cache;
  std::atomic<int> builds{0};
  std::atomic<bool> fail{false};
  std::atomic<bool> flush_while_building{false};
  // With `hold_first`, the first build waits (its coroutine suspended) until `gate` is set.
  std::atomic<bool> hold_first{false};
  platform::async::Latch gate;
  std::unique_ptr<platform::http::testing::TestServer> server;
  std::shared_ptr<PrintViews> views = std::make_shared<PrintViews>();

  explicit Fixture(cache::Options options = {}) : cache(cache::Init(options)) {
    platform::http::Config config;
    config.views = views;
    server = std::make_unique<platform::http::testing::TestServer>(config);
    server->app().Get("/p/:key", [this](platform::http::Ctx& ctx) {
      return RenderCachedPage(
          ctx, *cache, "page" + std::string(ctx.Params("key")), "page", [&]() -> Result<Value> {
            const int n = ++builds;
            if (n == 1 && hold_first &&
                !gate.WaitUntil(ctx.Context(),
                                platform::async::Latch::Clock::now() + std::chrono::seconds(30))) {
              return Fail("cancelled while held");
            }
            if (fail) return Fail("database is down");
            if (flush_while_building) cache->FlushAll();
            return Value::Map({{"n", n}});
          });
    });
    server->Start();
  }

  // Sends `count` GETs of `target` at once, each on its own connection, once `ready` holds;
  // returns their answers.
  std::vector<platform::http::testing::Response> Concurrently(int count, const std::string& target,
                                                              const std::function<bool()>& ready) {
    std::vector<platform::http::testing::Response> answers(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&, i] { answers[static_cast<std::size_t>(i)] = server->Get(target); });
    }
    WaitFor(ready);
    gate.Set();
    for (auto& t : threads) t.join();
    return answers;
  }

  // Waits until `holds`, for ten seconds at most.
  static void WaitFor(const std::function<bool()>& holds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!holds() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(holds());
  }
  std::uint64_t Joined() const { return cache->GetStats().shared_builds; }
};

TEST(CachedPage, MissBuildsAndStoresHitRendersStoredMap) {
  Fixture f;
  EXPECT_EQ(f.server->Get("/p/a").body, "page:1");
  EXPECT_EQ(f.server->Get("/p/a").body, "page:1");
  EXPECT_EQ(f.builds, 1);
  ASSERT_NE(f.cache->Get("pagea"), nullptr);
  // Keys are the raw parameter: another letter case is another page.
  EXPECT_EQ(f.server->Get("/p/A").body, "page:2");
  f.cache->FlushAll();
  EXPECT_EQ(f.server->Get("/p/a").body, "page:3");
}

TEST(CachedPage, RepeatedHitsReuseTheRenderedPageUntilTheMapChanges) {
  Fixture f;
  auto conn = platform::http::testing::Connection::Open(f.server->port());
  ASSERT_TRUE(conn) << conn.error().Text();
  platform::http::testing::Request get;
  get.target = "/p/a";
  for (int i = 0; i < 20; ++i) {
    auto r = conn->Do(get);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->body, "page:1");
    EXPECT_EQ(r->Header("Content-Type"), "text/html; charset=utf-8");
  }
  // The answer rendered for the first request is kept beside the map: no later one renders.
  EXPECT_EQ(f.views->renders, 1);
  // A flush makes a new map, whose page is rendered at once.
  f.cache->FlushAll();
  auto after = conn->Do(get);
  ASSERT_TRUE(after) << after.error().Text();
  EXPECT_EQ(after->body, "page:2");
}

TEST(CachedPage, FailedBuildStoresNothing) {
  Fixture f;
  f.fail = true;
  EXPECT_EQ(f.server->Get("/p/a").status, 500);
  EXPECT_EQ(f.cache->Get("pagea"), nullptr);
  f.fail = false;
  EXPECT_EQ(f.server->Get("/p/a").body, "page:2");
}

TEST(CachedPage, PageReadBeforeAFlushIsShownButNotKept) {
  Fixture f;
  f.flush_while_building = true;
  EXPECT_EQ(f.server->Get("/p/a").body, "page:1");
  EXPECT_EQ(f.cache->Get("pagea"), nullptr);
  f.flush_while_building = false;
  EXPECT_EQ(f.server->Get("/p/a").body, "page:2");
  EXPECT_EQ(f.server->Get("/p/a").body, "page:2");
}

// Many requests miss one page at once: one build, whose page they all answer with.
TEST(CachedPage, ConcurrentMissesShareOneBuild) {
  Fixture f;
  f.hold_first = true;
  const auto answers = f.Concurrently(32, "/p/a", [&] { return f.Joined() == 31; });
  for (const auto& r : answers) EXPECT_EQ(r.body, "page:1");
  EXPECT_EQ(f.builds, 1);
  EXPECT_EQ(f.cache->GetStats().builds, 1u);
}

// A build that fails wakes the requests waiting for it with its error: none builds again.
TEST(CachedPage, AFailedBuildWakesItsWaitersWithItsError) {
  Fixture f;
  f.hold_first = true;
  f.fail = true;
  const auto answers = f.Concurrently(8, "/p/a", [&] { return f.Joined() == 7; });
  for (const auto& r : answers) EXPECT_EQ(r.status, 500);
  EXPECT_EQ(f.builds, 1);
}

// A client that sends its request and then resets the connection (a close with unread bytes
// or a lost peer; a plain close reads as a half-close, which still gets its answer).
class ResettingClient {
 public:
  ResettingClient(int port, std::string_view request) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::send(fd_, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  }
  ~ResettingClient() { Reset(); }
  void Reset() {
    if (fd_ < 0) return;
    const linger now{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The leading request's client goes away mid-build: its coroutine is cancelled, and one of
// the requests that waited builds the page for the others.
TEST(CachedPage, WhenTheLeadersClientLeavesAWaiterBuilds) {
  Fixture f;
  f.hold_first = true;
  ResettingClient leader(f.server->port(), "GET /p/a HTTP/1.1\r\nHost: x\r\n\r\n");
  Fixture::WaitFor([&] { return f.builds == 1; });
  std::vector<platform::http::testing::Response> answers(4);
  std::vector<std::thread> waiters;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    waiters.emplace_back([&, i] { answers[i] = f.server->Get("/p/a"); });
  }
  Fixture::WaitFor([&] { return f.Joined() == 4; });
  leader.Reset();
  for (auto& t : waiters) t.join();
  for (const auto& r : answers) EXPECT_EQ(r.body, "page:2");
  EXPECT_EQ(f.builds, 2);
}

// A leader that takes longer than a build may: its waiters stop waiting and build themselves.
TEST(CachedPage, AWaiterBuildsItselfWhenTheLeaderTakesTooLong) {
  Fixture f({.build_wait = std::chrono::milliseconds(50)});
  f.hold_first = true;
  std::thread leader([&] { EXPECT_EQ(f.server->Get("/p/a").body, "page:1"); });
  Fixture::WaitFor([&] { return f.builds == 1; });
  EXPECT_EQ(f.server->Get("/p/a").body, "page:2");
  f.gate.Set();
  leader.join();
}

}  // namespace
}  // namespace blog::services::handler
