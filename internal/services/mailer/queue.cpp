/*
 * Puts a lock-guarded throttle in front of a single background worker, so that posting a message
 * costs the caller no SMTP conversation. Post checks the limits, hands the worker a job and
 * records the message as accepted only once the worker has taken it; the job then sends it and
 * tallies the outcome. The worker's tick logs refusals periodically, and Stop logs the remainder.
 * The throttle's counts are emptied by each report, while the atomic totals behind GetCounts keep
 * growing.
 */
#include "internal/services/mailer/queue.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include "internal/services/mailer/mailer.h"
#include "platform/async/worker.h"
#include "platform/log/log.h"

namespace blog::services::mailer {

namespace {

using platform::error::Result;

// Whole seconds, rounded towards zero: 60000 ms gives "60 s", 1500 ms gives "1 s".
std::string Seconds(std::chrono::milliseconds d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + " s";
}

std::string ReportLine(std::string_view when, const Throttle::Counts& counts,
                       std::size_t per_window) {
  return fmt::format(
      "error mail: not sent {}: {} repeats of a text already mailed, {} over the limit of {}, "
      "{} with the queue full",
      when, counts.repeated, counts.over_limit, per_window, counts.queue_full);
}

struct Message {
  std::string to;
  std::string subject;
  std::string body;
};

// Mail is off: nothing to send, nothing to count.
class disabledQueue final : public interfaces::MailQueue {
 public:
  void Post(std::string, std::string, std::string) override {}
  void Stop(std::chrono::milliseconds) override {}
  Counts GetCounts() const override { return {}; }
};

class mailQueue final : public interfaces::MailQueue {
 public:
  mailQueue(std::shared_ptr<interfaces::Mailer> mailer, QueueOptions options)
      : mailer_(std::move(mailer)),
        options_(std::move(options)),
        throttle_(options_.limits, options_.now()) {}

  // Starts the sender; the tick reaches back into this queue, which outlives the worker
  // (declared last, it is destroyed first).
  platform::error::Status Start() {
    auto worker = platform::async::Worker::Start({.capacity = options_.capacity,
                                                  .tick = [this] { Report(); },
                                                  .tick_every = options_.report_check_every});
    if (!worker) return platform::error::Fail(worker.error());
    // Post and Stop use worker_ unchecked, so Start must have succeeded before the queue is handed
    // out. Report does not touch it, so a tick is harmless before this assignment.
    worker_ = std::move(*worker);
    return {};
  }

  void Post(std::string to, std::string subject, std::string body) override {
    const auto now = options_.now();
    // Held from the check through Accept: otherwise two threads posting the same body could both
    // get kSend before either was recorded.
    std::lock_guard lock(mu_);
    if (stopped_) return;
    const Throttle::Verdict verdict = throttle_.Check(body, now);
    if (verdict != Throttle::Verdict::kSend) {
      throttle_.Count(verdict);
      counts_->held_back.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    auto message = std::make_shared<const Message>(
        Message{std::move(to), std::move(subject), std::move(body)});
    // The job owns shares of all it uses and does not capture `this`. A false return is counted as
    // a full queue.
    if (!worker_->Post(
            [mailer = mailer_, message, counts = counts_](const platform::async::Context& ctx) {
              Send(*mailer, *message, ctx, *counts);
            })) {
      throttle_.CountQueueFull();
      counts_->held_back.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    // Comes after the hand-over so that a message refused for want of room does not make its text
    // a repeat. `body` has been moved from by now, hence message->body.
    throttle_.Accept(message->body, now);
  }

  void Stop(std::chrono::milliseconds limit) override {
    {
      std::lock_guard lock(mu_);
      if (stopped_) return;
      // Set under the lock, so a Post already past its check finishes queueing before the worker
      // is stopped, and later ones return without counting.
      stopped_ = true;
    }
    // Called without mu_, because Report takes that lock on the sender's thread and would block
    // there.
    const std::size_t dropped = worker_->Stop(limit);
    // Dropped messages count as failed along with those Send reports: one cancelled conversation
    // and two dropped messages make 3.
    counts_->failed.fetch_add(dropped, std::memory_order_relaxed);
    Throttle::Counts counts;
    {
      std::lock_guard lock(mu_);
      counts = throttle_.TakeCounts();
    }
    if (counts.Total() > 0) {
      platform::log::Print(ReportLine("before the stop", counts, options_.limits.per_window));
    }
    if (dropped > 0) {
      platform::log::Printf("error mail: {} queued messages dropped at the stop", dropped);
    }
  }

  Counts GetCounts() const override {
    // Three separate relaxed loads: each total is sound, but together they need not show one
    // single moment.
    return {.sent = counts_->sent.load(std::memory_order_relaxed),
            .held_back = counts_->held_back.load(std::memory_order_relaxed),
            .failed = counts_->failed.load(std::memory_order_relaxed)};
  }

 private:
  struct Tally {
    std::atomic<std::uint64_t> sent{0}, held_back{0}, failed{0};
  };

  // On the sender's thread: one whole conversation.
  static void Send(const interfaces::Mailer& mailer, const Message& message,
                   const platform::async::Context& ctx, Tally& counts) {
    auto sent = mailer.Send(ctx, message.to, message.subject, message.body);
    (sent ? counts.sent : counts.failed).fetch_add(1, std::memory_order_relaxed);
    if (!sent) platform::log::Print("error mail: sending failed: " + sent.error().Text());
  }

  // On the sender's thread, about once a report_check_every.
  void Report() {
    std::optional<Throttle::Counts> counts;
    {
      std::lock_guard lock(mu_);
      counts = throttle_.TakeReport(options_.now());
    }
    if (counts) {
      // Logged after the lock is released, so that writing the line does not hold up Post.
      platform::log::Print(ReportLine("in the last " + Seconds(options_.limits.window), *counts,
                                      options_.limits.per_window));
    }
  }

  const std::shared_ptr<interfaces::Mailer> mailer_;
  // Must stay declared before throttle_, whose initializer reads the limits and the clock from it.
  const QueueOptions options_;
  std::mutex mu_;  // guards throttle_ and stopped_
  Throttle throttle_;
  bool stopped_ = false;
  // Shared with the jobs, which the worker may still hold while the queue goes away.
  const std::shared_ptr<Tally> counts_ = std::make_shared<Tally>();
  std::unique_ptr<platform::async::Worker> worker_;
};

}  // namespace

Result<std::shared_ptr<interfaces::MailQueue>> InitQueue(
    const std::shared_ptr<const interfaces::Env>& env, std::shared_ptr<interfaces::Mailer> mailer,
    QueueOptions options) {
  // Tested before IsEnabled dereferences `env`; a null `mailer` is an error even when the settings
  // would disable mail.
  if (env == nullptr || mailer == nullptr) {
    return platform::error::Fail("mail queue: no configuration or no mail sender");
  }
  if (!IsEnabled(*env)) return std::make_shared<disabledQueue>();
  auto queue = std::make_shared<mailQueue>(std::move(mailer), std::move(options));
  if (auto started = queue->Start(); !started) return platform::error::Fail(started.error());
  return queue;
}

}  // namespace blog::services::mailer
