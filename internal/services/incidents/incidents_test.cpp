/*
 * Checks when repeated database incidents produce log lines and mails, using a clock that the
 * tests move by hand. The fixture catches log lines through a sink and mails through a recording
 * queue, and Make wires both to a fresh reporter. Report logs and posts before it returns, so a
 * test can look at the results straight after the call without waiting.
 */
#include "internal/services/incidents/incidents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log/log.h"
#include "tests/support/fake_env.h"

namespace blog::services::incidents {
namespace {

using namespace std::chrono_literals;
using Kind = interfaces::Incidents::Kind;

struct Mail {
  std::string to, subject, body;
};

class RecordingQueue final : public interfaces::MailQueue {
 public:
  void Post(std::string to, std::string subject, std::string body) override {
    posted.push_back({std::move(to), std::move(subject), std::move(body)});
  }
  void Stop(std::chrono::milliseconds) override {}
  Counts GetCounts() const override { return {}; }
  std::vector<Mail> posted;
};

class IncidentsTest : public ::testing::Test {
 protected:
  // Set before a test body runs, so the reporter made there already finds the address and its
  // lines are caught from the first one.
  IncidentsTest() {
    platform::log::SetSink([this](std::string_view line) {
      std::string text(line.substr(20));  // after "YYYY/MM/DD HH:MM:SS "
      text.pop_back();                    // the line feed
      lines_.push_back(std::move(text));
    });
    env_->ErrorsEmail = "errors@quorvale.test";
  }
  // The sink captures `this`, so it has to be replaced before `lines_` is destroyed.
  ~IncidentsTest() override { platform::log::SetSink({}); }

  std::shared_ptr<interfaces::Incidents> Make() {
    // Only the clock is replaced; the tests count on the default limits of one second between
    // lines and 60 s of quiet.
    return Init(env_, queue_, "AUTO - quorvale.ru error", {.now = [this] { return now_; }});
  }
  // Leaves `lines_` empty, so a later call returns only what was logged in between.
  std::vector<std::string> TakeLines() { return std::exchange(lines_, {}); }

  std::shared_ptr<testing::FakeEnv> env_ = std::make_shared<testing::FakeEnv>();
  std::shared_ptr<RecordingQueue> queue_ = std::make_shared<RecordingQueue>();
  Clock::time_point now_{std::chrono::hours(1)};
  std::vector<std::string> lines_;
};

const platform::error::Error kDown("connection refused");
const platform::error::Error kFull("could not extend file");

TEST_F(IncidentsTest, AnOutageIsALineASecondAndOneMail) {
  auto incidents = Make();
  // Three seconds of an outage met by 1,000 requests a second.
  for (int ms = 0; ms < 3000; ++ms) {
    incidents->Report(Kind::kUnreachable, kDown);
    now_ += 1ms;
  }
  // Reports at 0, 1000 and 2000 ms write lines. Those at 1 to 999 ms are counted and told of by
  // the second line, those at 1001 to 1999 ms by the third; the last 999 stay untold because no
  // later report comes.
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{
                             "database unreachable: connection refused",
                             "database unreachable: connection refused (999 more like it since "
                             "the last line)",
                             "database unreachable: connection refused (999 more like it since "
                             "the last line)",
                         }));
  ASSERT_EQ(queue_->posted.size(), 1u);
  EXPECT_EQ(queue_->posted[0].to, "errors@quorvale.test");
  EXPECT_EQ(queue_->posted[0].subject, "AUTO - quorvale.ru error");
  EXPECT_EQ(queue_->posted[0].body, "database unreachable: connection refused");
}

TEST_F(IncidentsTest, AMinuteWithoutTheConditionEndsTheEpisode) {
  auto incidents = Make();
  incidents->Report(Kind::kUnreachable, kDown);
  now_ += 59s;  // still the same episode: no second mail
  incidents->Report(Kind::kUnreachable, kDown);
  // Quiet is reckoned from the last meeting at 59 s, not from the start of the episode, and
  // exactly 60 s is already enough. Both gaps exceed one second, so all three reports are logged.
  now_ += 60s;  // a minute of quiet: a new one
  incidents->Report(Kind::kUnreachable, kDown);
  EXPECT_EQ(queue_->posted.size(), 2u);
  EXPECT_EQ(TakeLines().size(), 3u);
}

TEST_F(IncidentsTest, KindsAreCountedApart) {
  auto incidents = Make();
  incidents->Report(Kind::kUnreachable, kDown);
  incidents->Report(Kind::kNoSpace, kFull);
  // Falls in the same instant as the report before it, so it is only counted and shows up as "1
  // more" a second later.
  incidents->Report(Kind::kNoSpace, kFull);
  now_ += 1s;
  incidents->Report(Kind::kNoSpace, kFull);
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{
                             "database unreachable: connection refused",
                             "database disk full: could not extend file",
                             "database disk full: could not extend file (1 more like it since "
                             "the last line)",
                         }));
  // One mail per kind: each has its own episode, and the report after one second still belongs to
  // the disk-full one.
  ASSERT_EQ(queue_->posted.size(), 2u);
  EXPECT_EQ(queue_->posted[1].body, "database disk full: could not extend file");
}

TEST_F(IncidentsTest, WithoutAnErrorsAddressItIsOnlyLogged) {
  // Has to come before Make, because Init reads the address once and the reporter keeps its own
  // copy.
  env_->ErrorsEmail.clear();
  auto incidents = Make();
  incidents->Report(Kind::kUnreachable, kDown);
  EXPECT_EQ(TakeLines().size(), 1u);
  EXPECT_TRUE(queue_->posted.empty());
}

}  // namespace
}  // namespace blog::services::incidents
