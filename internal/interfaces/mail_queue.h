#pragma once
// The error-mail queue: hands messages to a background sender so that no request waits for a
// mail server (see internal/services/mailer/queue.h for the limits it applies).
//
// Lifetime: made once at start-up by the composition root, after the mail sender; it owns one
// thread. Stop is the graceful stop's step for mail: the owner of the process calls it once,
// after the HTTP server has stopped taking requests and before the database pool closes.

#include <chrono>
#include <cstdint>
#include <string>

namespace blog::interfaces {

class MailQueue {
 public:
  // How long Stop may let the queue drain at the graceful stop.
  static constexpr std::chrono::seconds kStopLimit{30};

  virtual ~MailQueue() = default;

  // Queues one plain-text message for the background sender and returns at once: it never
  // waits on the network or on another message. A message may be refused by the queue's
  // limits; a refusal is counted and reported in the log, never returned. Any thread.
  virtual void Post(std::string to, std::string subject, std::string body) = 0;

  // Refuses new messages, lets the sender work through those queued for up to `limit`, then
  // drops what is left and ends the conversation in progress. Logs what was not sent. Blocks
  // the caller for at most about `limit`; call it from a thread that is not the queue's own
  // (main, or the thread that handles the stop signal). Later calls return at once.
  virtual void Stop(std::chrono::milliseconds limit) = 0;

  // What became of the messages posted since the start. Any thread.
  struct Counts {
    std::uint64_t sent = 0;       // accepted by the SMTP server
    std::uint64_t held_back = 0;  // refused by the limits (repeats, the rate, a full queue)
    std::uint64_t failed = 0;     // a conversation that failed, or dropped at the stop
  };
  virtual Counts GetCounts() const = 0;
};

}  // namespace blog::interfaces
