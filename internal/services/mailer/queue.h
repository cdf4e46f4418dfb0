#pragma once
// The error-mail queue (interfaces::MailQueue): a request hands its message over and goes on
// at once; one background sender (a platform::async::Worker) mails the messages one SMTP
// conversation at a time through the mail sender of mailer.h, each conversation bounded by the
// SMTP client's limits (10 s to connect, 30 s in all).
//
// Limits, applied when a message is posted (the figures are the defaults of QueueOptions):
//  - a message whose body equals one accepted less than 60 s ago is refused;
//  - once 20 messages were accepted in the last 60 s, further ones are refused;
//  - at most 100 messages wait for the sender; one more is refused.
// A refused message is counted, never sent later. Log lines (besides none on success):
//  - once a minute, when anything was refused in it:
//      "error mail: not sent in the last 60 s: R repeats of a text already mailed,
//       L over the limit of 20, Q with the queue full"   (one line)
//  - for every failed conversation: "error mail: sending failed: " and the client's error;
//  - at Stop, what it had to give up: the counts not yet reported, in the same form with
//    "not sent before the stop", and "error mail: N queued messages dropped at the stop".

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "internal/interfaces/env.h"
#include "internal/interfaces/mail_queue.h"
#include "internal/interfaces/mailer.h"
#include "internal/services/mailer/throttle.h"
#include "platform/error/error.h"

namespace blog::services::mailer {

struct QueueOptions {
  std::size_t capacity = 100;
  Throttle::Limits limits{};
  // Where the limits and the report read the time; tests hand in a clock of their own.
  std::function<Throttle::Clock::time_point()> now = [] { return Throttle::Clock::now(); };
  // How often the sender looks whether a report is due.
  std::chrono::milliseconds report_check_every{1000};
};

// The queue in front of `mailer`. With incomplete SMTP settings in `env` (the mail sender is
// then disabled) it is a queue without a thread that drops every message unseen. Errors:
// none for the disabled queue; the worker's error when its thread cannot be started. Called
// once, at start-up, on the main thread.
platform::error::Result<std::shared_ptr<interfaces::MailQueue>> InitQueue(
    const std::shared_ptr<const interfaces::Env>& env, std::shared_ptr<interfaces::Mailer> mailer,
    QueueOptions options = {});

}  // namespace blog::services::mailer
