// The listener (platform/pg/listener.h) against the real server: notifications in order and
// in batches, a backend ended by the server and the listener back on its own, a server that
// is not there, and the stop that ends the session.

#include "platform/pg/listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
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

// A TCP relay on loopback to the test server for one client, which holds what the server
// sends once the client has sent LISTEN, until a notification has come after the answer, and
// then passes all of it on in one write: the client reads the answer and the notification
// together.
class HoldingRelay {
 public:
  HoldingRelay() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
        ::listen(listen_fd_, 1) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
      ADD_FAILURE() << "relay: cannot listen";
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~HoldingRelay() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
  }
  int Port() const { return port_; }

  // Waits (up to 20 s) until the server's answer to LISTEN is held.
  bool AwaitAnswerHeld() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return answer_held_; });
  }

 private:
  static bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::write(fd, data.data(), data.size());
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Whether the held bytes hold a ReadyForQuery message and a notification after it.
  void Look() {
    bool ready = false;
    for (std::size_t at = 0; at + 5 <= held_.size();) {
      const auto* p = reinterpret_cast<const unsigned char*>(held_.data() + at);
      const std::size_t size = 1 + ((std::size_t{p[1]} << 24) | (std::size_t{p[2]} << 16) |
                                    (std::size_t{p[3]} << 8) | std::size_t{p[4]});
      if (at + size > held_.size()) break;
      if (p[0] == 'Z') {
        ready = true;
        std::lock_guard lock(mu_);
        answer_held_ = true;
        cv_.notify_all();
      }
      if (p[0] == 'A' && ready) release_ = true;
      at += size;
    }
  }

  void Run() {
    pollfd accept_wait{listen_fd_, POLLIN, 0};
    while (!stop_ && ::poll(&accept_wait, 1, 50) == 0) {
    }
    if (stop_) return;
    const int client = ::accept(listen_fd_, nullptr, nullptr);
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(std::atoi(std::getenv("BLOG_TEST_PG_PORT"))));
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) stop_ = true;
    bool holding = false, held_once = false;
    std::string sent;  // what the client sent, searched for LISTEN
    char buf[16384];
    while (!stop_) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 50) <= 0) continue;
      if (fds[0].revents != 0) {
        const ssize_t n = ::read(client, buf, sizeof buf);
        if (n <= 0 || !WriteAll(server, {buf, static_cast<std::size_t>(n)})) break;
        if (!held_once) {
          sent.append(buf, static_cast<std::size_t>(n));
          if (sent.find("LISTEN ") != std::string::npos) holding = held_once = true;
        }
      }
      if (fds[1].revents != 0) {
        const ssize_t n = ::read(server, buf, sizeof buf);
        if (n <= 0) break;
        if (!holding) {
          if (!WriteAll(client, {buf, static_cast<std::size_t>(n)})) break;
          continue;
        }
        held_.append(buf, static_cast<std::size_t>(n));
        Look();
        if (release_) {
          holding = false;
          if (!WriteAll(client, held_)) break;
        }
      }
    }
    ::close(client);
    ::close(server);
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::string held_;
  bool release_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  bool answer_held_ = false;
  std::thread thread_;
};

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

// A notification that comes in the same read as the answer to LISTEN is handed over at once,
// not left until something else arrives.
TEST_F(ListenerTest, ANotificationReadWithTheAnswerToListenIsHandedOver) {
  const std::string channel = "with the answer";
  HoldingRelay relay;
  auto options = Options(channel);
  // Later entries of a connection string win: the listener goes through the relay.
  options.conninfo += " host=127.0.0.1 port=" + std::to_string(relay.Port());
  std::thread notifier([&] {
    if (relay.AwaitAnswerHeld()) Notify(channel, {"early"}, false);
  });
  Events events;
  auto listener = Listener::Start(options, events.Handlers());
  notifier.join();
  ASSERT_TRUE(listener) << listener.error().Text();
  EXPECT_EQ(events.EventList(), std::vector<std::string>{"listening"});
  EXPECT_TRUE(events.Await([](auto&, auto& payloads) { return !payloads.empty(); }));
  EXPECT_EQ(events.Payloads(), std::vector<std::string>{"early"});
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
