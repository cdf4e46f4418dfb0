#pragma once
// The incidents of the database (interfaces::Incidents), logged and mailed without flooding.
//
// Log lines, at most one a second per kind: "database unreachable: " or "database disk full: "
// and the error's text, and for a line that stands for more than one meeting,
// " (N more like it since the last line)" after it. Mail: the first
// meeting of an episode is posted to the error-mail queue (to ERRORS_EMAIL, with the subject
// given; nothing when ERRORS_EMAIL is empty), whose own limits still apply.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "internal/interfaces/env.h"
#include "internal/interfaces/incidents.h"
#include "internal/interfaces/mail_queue.h"

namespace blog::services::incidents {

using Clock = std::chrono::steady_clock;

struct Options {
  std::chrono::milliseconds log_every{1000};
  // An episode ends after this long without a meeting.
  std::chrono::milliseconds quiet{60'000};
  // Where the time is read; tests hand in a clock of their own.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// Made once, at start-up; `mail` may be null (nothing is mailed).
std::shared_ptr<interfaces::Incidents> Init(const std::shared_ptr<const interfaces::Env>& env,
                                            std::shared_ptr<interfaces::MailQueue> mail,
                                            std::string subject, Options options = {});

}  // namespace blog::services::incidents
