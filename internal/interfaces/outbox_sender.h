#pragma once
// The senders of the outbox on this instance (see internal/services/newsletter/sender.h): the
// mail of the newsletter and the webhook calls, each a background worker of its own that asks
// every second whether a row is due and sends what is. Every instance runs them; the rows'
// locks let each row go out once.
//
// Made once by the composition root, after scheduled publishing, when the site mails its
// subscribers or calls webhooks (null otherwise); lives until the process ends.

namespace blog::interfaces {

class OutboxSender {
 public:
  virtual ~OutboxSender() = default;

  // The graceful stop's step: no new message starts; the one being sent is finished and
  // marked (up to the SMTP or HTTP limit of 30 s), then each connection is closed. Idempotent;
  // from the thread that runs the stop.
  virtual void Stop() = 0;
};

}  // namespace blog::interfaces
