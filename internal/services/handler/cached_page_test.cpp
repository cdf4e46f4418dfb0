// The cache-first rule shared by the public pages, through a real loopback server: a miss
// builds and stores, a hit renders without building, a failed build stores nothing, and a
// page whose data was read before a flush is shown but not kept.

#include "internal/services/handler/cached_page.h"

#include <gtest/gtest.h>

#include <atomic>

#include "internal/services/cache/cache.h"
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
  std::shared_ptr<interfaces::Cache> cache = cache::Init();
  std::atomic<int> builds{0};
  std::atomic<bool> fail{false};
  std::atomic<bool> flush_while_building{false};
  std::unique_ptr<platform::http::testing::TestServer> server;
  std::shared_ptr<PrintViews> views = std::make_shared<PrintViews>();

  Fixture() {
    platform::http::Config config;
    config.views = views;
    server = std::make_unique<platform::http::testing::TestServer>(config);
    server->app().Get("/p/:key", [this](platform::http::Ctx& ctx) {
      return RenderCachedPage(ctx, *cache, "page" + std::string(ctx.Params("key")), "page",
                              [this]() -> Result<Value> {
                                const int n = ++builds;
                                if (fail) return Fail("database is down");
                                if (flush_while_building) cache->FlushAll();
                                return Value::Map({{"n", n}});
                              });
    });
    server->Start();
  }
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

}  // namespace
}  // namespace blog::services::handler
