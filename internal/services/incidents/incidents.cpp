#include "internal/services/incidents/incidents.h"

#include <array>
#include <mutex>
#include <optional>

#include "platform/log/log.h"

namespace blog::services::incidents {

namespace {

using Kind = interfaces::Incidents::Kind;

// What one kind has seen: when it last wrote a line, how many meetings that line does not
// tell of yet, and when it was last met (the episode's end is reckoned from it).
struct Record {
  std::optional<Clock::time_point> logged;
  std::uint64_t unlogged = 0;
  std::optional<Clock::time_point> last_met;
};

class incidents final : public interfaces::Incidents {
 public:
  incidents(std::string to, std::shared_ptr<interfaces::MailQueue> mail, std::string subject,
            Options options)
      : to_(std::move(to)),
        mail_(std::move(mail)),
        subject_(std::move(subject)),
        options_(std::move(options)) {}

  void Report(Kind kind, const platform::error::Error& error) override {
    const auto now = options_.now();
    bool new_episode = false;
    std::optional<std::uint64_t> line_with;  // set: write a line, after this many unlogged
    {
      std::lock_guard lock(mu_);
      Record& r = records_[static_cast<std::size_t>(kind)];
      new_episode = !r.last_met || now - *r.last_met >= options_.quiet;
      r.last_met = now;
      if (new_episode || !r.logged || now - *r.logged >= options_.log_every) {
        line_with = r.unlogged;
        r.unlogged = 0;
        r.logged = now;
      } else {
        ++r.unlogged;
      }
    }
    // Written and posted outside the lock: both queue, neither waits.
    const std::string text =
        (kind == Kind::kUnreachable ? "database unreachable: " : "database disk full: ") +
        error.Text();
    if (line_with) {
      platform::log::Print(*line_with == 0 ? text
                                           : fmt::format("{} ({} more like it since the last line)",
                                                         text, *line_with));
    }
    if (new_episode && mail_ && !to_.empty()) mail_->Post(to_, subject_, text);
  }

 private:
  const std::string to_;
  const std::shared_ptr<interfaces::MailQueue> mail_;
  const std::string subject_;
  const Options options_;
  std::mutex mu_;
  std::array<Record, 2> records_;
};

}  // namespace

std::shared_ptr<interfaces::Incidents> Init(const std::shared_ptr<const interfaces::Env>& env,
                                            std::shared_ptr<interfaces::MailQueue> mail,
                                            std::string subject, Options options) {
  return std::make_shared<incidents>(env ? env->GetErrorsEmail() : std::string(), std::move(mail),
                                     std::move(subject), std::move(options));
}

}  // namespace blog::services::incidents
