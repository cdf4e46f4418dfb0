// The listener (platform/pg/listener.h) against the real server: notifications in order and
// in batches, a backend ended by the server and the listener back on its own, a server that
// is not there, and the stop that ends the session.

#include "platform/pg/listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/db/database_fixture.h"

namespace {

using blog::testing::DatabaseTest;
using platform::async::Context;
using platform::pg::Listener;
using namespace std::chrono_literals;

// What the handlers saw, for the test thread to wait on.
class Events {
 public:
  platform::pg::ListenerHandlers Handlers() {
    return {.listening = [this](bool again) { Add(again ? "listening again" : "listening"); },
            .notified =
                [this](std::span<const std::string> payloads) {
                  std::lock_guard lock(mu_);
                  for (const auto& p : payloads) payloads_.push_back(p);
                  cv_.notify_all();
                },
            .lost = [this](std::string_view why) { Add("lost: " + std::string(why)); },
            .down_tick = [this] { Add("tick"); }};
  }

  // Waits (up to 20 s) until `done` holds for the events so far.
  bool Await(const std::function<bool(const std::vector<std::string>&,
                                      const std::vector<std::string>&)>& done) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return done(events_, payloads_); });
  }
  std::vector<std::string> EventList() {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::string> Payloads() {
    std::lock_guard lock(mu_);
    return payloads_;
  }

 private:
  void Add(std::string e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_, payloads_;
};

int Count(const std::vector<std::string>& events, std::string_view prefix) {
  int n = 0;
  for (const auto& e : events) n += e.starts_with(prefix);
  return n;
}

class ListenerTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    pool_ = OpenPool();
  }

  platform::pg::ListenerOptions Options(const std::string& channel) {
    return {.conninfo = tdb_->ConnInfo(),
            .channel = channel,
            .application_name = "listener test",
            .backoff_first = 10ms,
            .backoff_most = 100ms,
            .down_every = 50ms};
  }

  // Sends the payloads in one transaction (delivered together, in order) or one by one.
  void Notify(const std::string& channel, const std::vector<std::string>& payloads, bool together) {
    if (together) {
      auto tx = pool_->Begin(Context::Background());
      ASSERT_TRUE(tx) << tx.error().Text();
      for (const auto& p : payloads) {
        ASSERT_TRUE(pool_->Exec((*tx)->Context(), "SELECT pg_notify($1, $2)", {channel, p}));
      }
      ASSERT_TRUE((*tx)->Commit());
      return;
    }
    for (const auto& p : payloads) {
      ASSERT_TRUE(pool_->Exec(Context::Background(), "SELECT pg_notify($1, $2)", {channel, p}));
    }
  }

  std::int64_t Sessions(const std::string& application) {
    std::int64_t n = -1;
    EXPECT_TRUE(pool_
                    ->QueryRow(Context::Background(),
                               "SELECT count(*) FROM pg_stat_activity WHERE application_name = $1",
                               {application})
                    .Scan(&n));
    return n;
  }

  std::shared_ptr<platform::pg::DB> pool_;
};

// A channel name that needs quoting; payloads of one transaction arrive in one batch, in
// order; a rolled-back transaction's never arrive.
TEST_F(ListenerTest, NotificationsArriveInOrderAndOnlyWhenCommitted) {
  const std::string channel = "page \"cache\" Ω";
  Events events;
  auto listener = Listener::Start(Options(channel), events.Handlers());
  ASSERT_TRUE(listener) << listener.error().Text();
  EXPECT_TRUE((*listener)->Listening());
  EXPECT_GT((*listener)->BackendPID(), 0);
  EXPECT_EQ(events.EventList(), std::vector<std::string>{"listening"});

  {
    auto tx = pool_->Begin(Context::Background());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(pool_->Exec((*tx)->Context(), "SELECT pg_notify($1, $2)", {channel, "undone"}));
  }  // rolled back
  Notify(channel, {"a 1", "a 2", "a 3"}, true);
  Notify(channel, {"b 1"}, false);
  ASSERT_TRUE(events.Await([](auto&, auto& payloads) { return payloads.size() >= 4; }));
  EXPECT_EQ(events.Payloads(), (std::vector<std::string>{"a 1", "a 2", "a 3", "b 1"}));
  EXPECT_EQ((*listener)->Reconnects(), 0);
}

// The server ends the listener's backend: the listener says so once, comes back on its own
// (counted), and hears what is sent afterwards.
TEST_F(ListenerTest, ABackendEndedByTheServerIsReplaced) {
  const std::string channel = "terminated";
  Events events;
  auto listener = Listener::Start(Options(channel), events.Handlers());
  ASSERT_TRUE(listener) << listener.error().Text();
  const int first = (*listener)->BackendPID();
  bool ended = false;
  ASSERT_TRUE(pool_->QueryRow(Context::Background(), "SELECT pg_terminate_backend($1)", {first})
                  .Scan(&ended));
  ASSERT_TRUE(ended);
  ASSERT_TRUE(events.Await([](auto& list, auto&) { return Count(list, "listening again") == 1; }))
      << ::testing::PrintToString(events.EventList());
  const auto list = events.EventList();
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(list[0], "listening");
  EXPECT_TRUE(list[1].starts_with("lost: ") &&
              list[1].find("terminating connection") != std::string::npos)
      << list[1];
  EXPECT_EQ(Count(list, "lost"), 1);
  EXPECT_EQ((*listener)->Reconnects(), 1);
  EXPECT_TRUE((*listener)->Listening());
  EXPECT_NE((*listener)->BackendPID(), first);
  Notify(channel, {"after"}, false);
  ASSERT_TRUE(events.Await([](auto&, auto& payloads) { return !payloads.empty(); }));
  EXPECT_EQ(events.Payloads(), std::vector<std::string>{"after"});
}

// Nothing listens on the port: Start returns after the first attempt, the listener is down,
// says so once and ticks while it tries again; Stop ends it at once.
TEST_F(ListenerTest, AServerThatIsNotThereKeepsItDownAndTicking) {
  Events events;
  auto options = Options("nowhere");
  options.conninfo = "host=127.0.0.1 port=1 user=x dbname=x sslmode=disable";
  auto listener = Listener::Start(options, events.Handlers());
  ASSERT_TRUE(listener) << listener.error().Text();
  EXPECT_FALSE((*listener)->Listening());
  EXPECT_EQ((*listener)->BackendPID(), 0);
  ASSERT_TRUE(events.Await([](auto& list, auto&) { return Count(list, "tick") >= 3; }));
  const auto list = events.EventList();
  EXPECT_TRUE(list[0].starts_with("lost: ") && list[0].find("refused") != std::string::npos)
      << list[0];
  EXPECT_EQ(Count(list, "lost"), 1);
  EXPECT_EQ(Count(list, "listening"), 0);
  (*listener)->Stop();
  (*listener)->Stop();  // idempotent
  EXPECT_FALSE((*listener)->Listening());
}

// Stop closes the connection with Terminate: the session is gone from the server.
TEST_F(ListenerTest, StopEndsTheSession) {
  Events events;
  auto options = Options("stopping");
  options.application_name = "listener stop test";
  auto listener = Listener::Start(options, events.Handlers());
  ASSERT_TRUE(listener) << listener.error().Text();
  EXPECT_EQ(Sessions("listener stop test"), 1);
  (*listener)->Stop();
  std::int64_t left = Sessions("listener stop test");
  for (int i = 0; i < 300 && left != 0; ++i) {
    std::this_thread::sleep_for(10ms);
    left = Sessions("listener stop test");
  }
  EXPECT_EQ(left, 0);
  EXPECT_EQ(Count(events.EventList(), "lost"), 0);  // a stop is no loss
}

}  // namespace
