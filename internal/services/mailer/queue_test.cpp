#include "internal/services/mailer/queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/async/yield.h"
#include "platform/log/log.h"
#include "tests/support/fake_env.h"

namespace blog::services::mailer {
namespace {

using namespace std::chrono_literals;
using platform::error::Status;
using Clock = Throttle::Clock;

// Waits for conditions that other threads make true; every change notifies.
class Signal {
 public:
  template <typename F>
  void Change(F&& f) {
    std::lock_guard lock(mu_);
    f();
    cv_.notify_all();
  }
  // Waits until `ready` holds; false after a generous bound (the test then fails).
  template <typename F>
  bool Await(F&& ready) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, ready);
  }
  std::mutex& Mutex() { return mu_; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
};

// The log lines written while it lives.
class LogCapture {
 public:
  LogCapture() {
    platform::log::SetSink([this](std::string_view line) {
      // Without the "YYYY/MM/DD HH:MM:SS " prefix and the line feed.
      std::string text(line.substr(std::min<std::size_t>(20, line.size())));
      if (!text.empty() && text.back() == '\n') text.pop_back();
      signal_.Change([&] { lines_.push_back(std::move(text)); });
    });
  }
  ~LogCapture() { platform::log::SetSink({}); }
  bool AwaitLine(const std::string& line) {
    return signal_.Await(
        [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(signal_.Mutex());
    return lines_;
  }

 private:
  Signal signal_;
  std::vector<std::string> lines_;
};

// A mail sender that records what it is asked to send. A body starting with "hang" waits on
// the sender's loop until cancelled, like a server that never answers; one starting with
// "hold" waits there until Release; one starting with "fail" fails.
class FakeMailer final : public interfaces::Mailer {
 public:
  Status Send(const platform::async::Context& ctx, std::string_view to, std::string_view subject,
              std::string_view body) const override {
    signal_.Change([&] {
      sent_.push_back(std::string(to) + "|" + std::string(subject) + "|" + std::string(body));
      if (++in_flight_ > 1) overlapped_ = true;
    });
    Status result;
    if (body.starts_with("hang")) {
      const auto& yield = platform::async::YieldOf(ctx);
      boost::asio::steady_timer timer(yield.get_executor(), std::chrono::hours(1));
      boost::system::error_code ec;
      timer.async_wait(yield[ec]);
      result = platform::error::Fail("cancelled: " + ec.message());
    } else if (body.starts_with("hold")) {
      // Suspended on the sender's loop, like a conversation with a slow server.
      const auto& yield = platform::async::YieldOf(ctx);
      boost::asio::steady_timer timer(yield.get_executor(), std::chrono::hours(1));
      bool wait = false;
      signal_.Change([&] {
        wait = !released_;
        if (wait) {
          held_ = &timer;
          was_held_ = true;
        }
      });
      boost::system::error_code ec;
      if (wait) timer.async_wait(yield[ec]);
      signal_.Change([&] { held_ = nullptr; });
    } else if (body.starts_with("fail")) {
      result = platform::error::Fail("smtp: rcpt: server replied 550 \"no such mailbox\"");
    }
    signal_.Change([&] { --in_flight_; });
    return result;
  }

  void AwaitHeld() const {
    signal_.Await([&] { return was_held_; });
  }
  // Ends the wait of the held conversation (from the sender's own thread, where its timer
  // lives); later "hold" bodies do not wait.
  void Release() const {
    std::lock_guard lock(signal_.Mutex());
    released_ = true;
    if (held_ != nullptr) {
      boost::asio::post(held_->get_executor(), [timer = held_] { timer->cancel(); });
    }
  }
  bool AwaitSent(std::size_t n) const {
    return signal_.Await([&] { return sent_.size() >= n; });
  }
  std::vector<std::string> Sent() const {
    std::lock_guard lock(signal_.Mutex());
    return sent_;
  }
  bool Overlapped() const {
    std::lock_guard lock(signal_.Mutex());
    return overlapped_;
  }

 private:
  mutable Signal signal_;
  mutable std::vector<std::string> sent_;
  mutable int in_flight_ = 0;
  mutable bool overlapped_ = false;
  mutable boost::asio::steady_timer* held_ = nullptr;  // while a "hold" waits
  mutable bool was_held_ = false;
  mutable bool released_ = false;
};

// A clock that moves only when the test says so.
class TestClock {
 public:
  Clock::time_point Now() const { return Clock::time_point(std::chrono::milliseconds(ms_.load())); }
  void Advance(std::chrono::milliseconds d) { ms_ += d.count(); }

 private:
  std::atomic<std::int64_t> ms_{1'000'000};
};

std::shared_ptr<const interfaces::Env> SmtpSettings() {
  auto env = std::make_shared<testing::FakeEnv>();
  env->SMTPHost = "127.0.0.1";
  env->SMTPPort = "2525";
  env->SMTPUser = "robot@quorvale.test";
  env->SMTPPassword = "mail-pass";
  return env;
}

class MailQueueTest : public ::testing::Test {
 protected:
  std::shared_ptr<interfaces::MailQueue> Start(QueueOptions options = {}) {
    options.now = [this] { return clock_.Now(); };
    options.report_check_every = 2ms;
    auto queue = InitQueue(SmtpSettings(), mailer_, std::move(options));
    EXPECT_TRUE(queue) << queue.error().Text();
    return queue ? *queue : nullptr;
  }

  LogCapture log_;
  TestClock clock_;
  std::shared_ptr<FakeMailer> mailer_ = std::make_shared<FakeMailer>();
};

TEST_F(MailQueueTest, PostReturnsAtOnceAndTheSenderMailsOneAtATime) {
  auto queue = Start();
  queue->Post("errors@quorvale.test", "AUTO - quorvale.ru error", "hold the sender");
  mailer_->AwaitHeld();
  // The sender is stuck in the first conversation; posting does not wait for it.
  queue->Post("errors@quorvale.test", "AUTO - quorvale.ru error", "second");
  queue->Post("errors@quorvale.test", "AUTO - quorvale.ru error", "third");
  EXPECT_EQ(mailer_->Sent().size(), 1u);
  mailer_->Release();
  ASSERT_TRUE(mailer_->AwaitSent(3));
  queue->Stop(10s);
  EXPECT_EQ(mailer_->Sent(), (std::vector<std::string>{
                                 "errors@quorvale.test|AUTO - quorvale.ru error|hold the sender",
                                 "errors@quorvale.test|AUTO - quorvale.ru error|second",
                                 "errors@quorvale.test|AUTO - quorvale.ru error|third"}));
  EXPECT_FALSE(mailer_->Overlapped());
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{});  // nothing refused, nothing failed
}

// Flooding with one text and then with many: the repeats and everything beyond 20 in the
// minute are counted, and the counts go to the log once the minute is over.
TEST_F(MailQueueTest, LimitsPerTextAndInAllAreCountedAndReportedOnceAMinute) {
  auto queue = Start();
  for (int i = 0; i < 5; ++i) queue->Post("to", "subject", "relation \"article\" does not exist");
  for (int i = 0; i < 25; ++i) queue->Post("to", "subject", "error " + std::to_string(i));
  ASSERT_TRUE(mailer_->AwaitSent(20));
  const auto sent = mailer_->Sent();
  ASSERT_EQ(sent.size(), 20u);
  EXPECT_EQ(sent.front(), "to|subject|relation \"article\" does not exist");
  EXPECT_EQ(sent.back(), "to|subject|error 18");

  // Within the minute: no report yet. Then one line with the counts.
  clock_.Advance(59s);
  queue->Post("to", "subject", "error 0");  // still a repeat
  clock_.Advance(1s);
  EXPECT_TRUE(log_.AwaitLine(
      "error mail: not sent in the last 60 s: 5 repeats of a text already mailed, 6 over the "
      "limit of 20, 0 with the queue full"))
      << ::testing::PrintToString(log_.Lines());

  // A minute after they were mailed, the same texts may go out again.
  queue->Post("to", "subject", "relation \"article\" does not exist");
  ASSERT_TRUE(mailer_->AwaitSent(21));
  queue->Stop(10s);
  EXPECT_EQ(mailer_->Sent().size(), 21u);
  EXPECT_EQ(log_.Lines().size(), 1u) << ::testing::PrintToString(log_.Lines());
  const auto counts = queue->GetCounts();
  EXPECT_EQ(counts.sent, 21u);
  EXPECT_EQ(counts.held_back, 11u);  // the report's 5 + 6, not reset by it
  EXPECT_EQ(counts.failed, 0u);
}

TEST_F(MailQueueTest, AFullQueueRefusesAndCounts) {
  auto queue = Start({.capacity = 2});
  queue->Post("to", "subject", "hold");
  mailer_->AwaitHeld();
  for (int i = 0; i < 4; ++i) queue->Post("to", "subject", "waiting " + std::to_string(i));
  clock_.Advance(60s);
  EXPECT_TRUE(log_.AwaitLine(
      "error mail: not sent in the last 60 s: 0 repeats of a text already mailed, 0 over the "
      "limit of 20, 2 with the queue full"))
      << ::testing::PrintToString(log_.Lines());
  mailer_->Release();
  ASSERT_TRUE(mailer_->AwaitSent(3));
  // A text refused for want of room was never mailed, so it is no repeat later.
  queue->Post("to", "subject", "waiting 3");
  ASSERT_TRUE(mailer_->AwaitSent(4));
  queue->Stop(10s);
  EXPECT_EQ(mailer_->Sent().back(), "to|subject|waiting 3");
  EXPECT_EQ(queue->GetCounts().held_back, 2u);
}

TEST_F(MailQueueTest, AFailedSendIsLoggedWithItsReason) {
  auto queue = Start();
  queue->Post("to", "subject", "fail once");
  queue->Post("to", "subject", "then this one");
  ASSERT_TRUE(mailer_->AwaitSent(2));
  queue->Stop(10s);
  EXPECT_EQ(queue->GetCounts().sent, 1u);
  EXPECT_EQ(queue->GetCounts().failed, 1u);
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{
                              "error mail: sending failed: smtp: rcpt: server replied 550 \"no "
                              "such mailbox\""}));
}

// A server that never answers: at the stop limit the conversation is cancelled and what still
// waits is dropped, each in the log.
TEST_F(MailQueueTest, StopGivesUpAtItsLimit) {
  auto queue = Start();
  queue->Post("to", "subject", "hang on a silent server");
  queue->Post("to", "subject", "queued 1");
  queue->Post("to", "subject", "queued 2");
  queue->Post("to", "subject", "queued 2");  // a repeat
  ASSERT_TRUE(mailer_->AwaitSent(1));
  queue->Stop(50ms);
  EXPECT_EQ(mailer_->Sent().size(), 1u);
  // The cancelled conversation and the two dropped fail; the repeat was held back.
  EXPECT_EQ(queue->GetCounts().failed, 3u);
  EXPECT_EQ(queue->GetCounts().held_back, 1u);
  EXPECT_EQ(log_.Lines(),
            (std::vector<std::string>{
                "error mail: sending failed: cancelled: Operation canceled",
                "error mail: not sent before the stop: 1 repeats of a text already mailed, 0 "
                "over the limit of 20, 0 with the queue full",
                "error mail: 2 queued messages dropped at the stop"}));
  // Stopped: later messages go nowhere, and a second Stop has nothing to say.
  queue->Post("to", "subject", "after the stop");
  queue->Stop(50ms);
  EXPECT_EQ(mailer_->Sent().size(), 1u);
  EXPECT_EQ(log_.Lines().size(), 3u);
}

TEST_F(MailQueueTest, WithoutCompleteSmtpSettingsNothingIsQueued) {
  auto env = std::make_shared<testing::FakeEnv>();
  env->SMTPHost = "127.0.0.1";
  env->SMTPPort = "2525";
  env->SMTPUser = "robot@quorvale.test";
  env->SMTPPassword = "  ";
  auto queue = InitQueue(env, mailer_);
  ASSERT_TRUE(queue) << queue.error().Text();
  (*queue)->Post("to", "subject", "body");
  (*queue)->Stop(10s);
  EXPECT_TRUE(mailer_->Sent().empty());
  EXPECT_TRUE(log_.Lines().empty());
}

}  // namespace
}  // namespace blog::services::mailer
