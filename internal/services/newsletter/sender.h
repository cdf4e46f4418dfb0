#pragma once
// The outbox's senders on this instance (interfaces::OutboxSender): one platform::async::Worker
// for mail (with NEWSLETTER=on) and one for webhook calls (with WEBHOOK_URLS), each asking every
// second whether a row is due (one index lookup) and then delivering the due rows one by one
// (drain.h). Every instance runs them; the rows' locks in PostgreSQL let each row go out once.
//
// Mail: one SMTP session (the mail sender's settings and LOGIN) for every row of a run; at most
// NEWSLETTER_PER_MINUTE mails a minute, every instance's counted together (an instance may send
// one more than that when two look at the same moment). A confirmation mail gets its token made
// as it is sent (only its SHA-256 is stored, with the sending); an announcement goes to a
// subscriber still confirmed, of an article still public (else the row is skipped). A 5xx
// answer to RCPT TO or to the data is permanent: the row fails and the address is bounced;
// other answers and lost connections are tried again later (drain.h: RetryDelay). A server
// that cannot be reached, or refuses our sender, is left alone for 1 minute, doubling up to
// 30 minutes, without counting against any row.
//
// Webhooks: each due call POSTed to its URL (still in WEBHOOK_URLS, else skipped), signed
// (webhook.h); a 2xx answer is delivered; 3xx fails for good (a redirect is never followed:
// the owner should give the address it leads to), as do other 4xx but 408 and 429; those, 5xx
// and failed connections are tried again later.
//
// Log lines (never an address: subscribers are named by their id, webhooks by their origin):
//   newsletter: cannot open a session with the mail server (REASON); trying again in N s
//   newsletter: subscriber ID's address was refused for good (REASON); it gets no more mail
//   newsletter: mail to subscriber ID given up (REASON)
//   newsletter: N mail(s) deferred, tried again later (the first: REASON)
//   webhooks: the call of ORIGIN (row N) failed for good (REASON)
//   webhooks: N call(s) deferred, tried again later (the first: REASON)
//   newsletter: the outbox: ERROR        a database failure, once per run of failures

#include <chrono>
#include <memory>

#include "internal/interfaces/outbox_sender.h"
#include "internal/interfaces/service_provider.h"
#include "platform/error/error.h"
#include "platform/httpclient/httpclient.h"
#include "platform/smtp/smtp.h"

namespace blog::services::newsletter {

struct SenderOptions {
  // How often each worker asks whether a row is due.
  std::chrono::milliseconds every{1000};
  // How long Stop lets a delivery in progress finish (one message: the SMTP or HTTP limit).
  std::chrono::milliseconds stop_limit{35'000};
  // The SMTP client's limits for each message of a session (and the test CA).
  platform::smtp::Options smtp{};
  // The HTTP client's limits for each call.
  platform::httpclient::Options http{.user_agent = "quorvale"};
  // A mail server that cannot be reached is left alone this long, doubling up to `most`.
  std::chrono::seconds pause_first{60}, pause_most{1800};
};

// Starts the workers the settings call for (none: a sender that does nothing). `provider`
// must outlive it (the composition root owns both). Error: the worker's, when the system
// refuses a thread. Called once, at start-up.
platform::error::Result<std::shared_ptr<interfaces::OutboxSender>> InitSender(
    const interfaces::ServiceProvider& provider, const SenderOptions& options = {});

}  // namespace blog::services::newsletter
