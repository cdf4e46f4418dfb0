/*
 * Delivers the rows of the outbox from two independent workers, one for mail and one for webhook
 * calls. On each tick a Runner posts one run; the run asks whether its kinds of row are due and
 * hands them to Drain, which calls back into Deliver for a row and gets a Delivery saying whether
 * it was sent, skipped, failed or is to be tried again. Mail runs also keep a rate and back off
 * from a server that turns them away. outboxSender builds only the halves that are configured and
 * stops them together.
 */
#include "internal/services/newsletter/sender.h"

#include <algorithm>
#include <atomic>

#include "internal/interfaces/env.h"
#include "internal/interfaces/outbox_repository.h"
#include "internal/interfaces/outcomes.h"
#include "internal/interfaces/subscriber_repository.h"
#include "internal/services/env/checks.h"
#include "internal/services/mailer/mailer.h"
#include "internal/services/newsletter/drain.h"
#include "internal/services/newsletter/links.h"
#include "internal/services/newsletter/mail.h"
#include "internal/services/newsletter/webhook.h"
#include "platform/async/worker.h"
#include "platform/digest/sha256.h"
#include "platform/log/log.h"

namespace blog::services::newsletter {

namespace {

using interfaces::OutboxItem;
using interfaces::OutboxKind;
using platform::async::Context;
using platform::async::Worker;
using platform::error::Fail;
using platform::error::Result;
using Clock = std::chrono::steady_clock;

// Each worker asks only for its own kinds, so a slow mail server never holds up the webhooks. A
// new OutboxKind is delivered here only once it stands in one of these lists.
constexpr OutboxKind kMailKinds[] = {OutboxKind::kConfirmation, OutboxKind::kAnnouncement};
constexpr OutboxKind kCallKinds[] = {OutboxKind::kWebhook};
// How long a confirmation link works, and how often the leftovers of sign-ups are cleared.
constexpr std::chrono::seconds kTokenLife = std::chrono::hours(48);
// Longer than kTokenLife, so the rows of confirmation mails outlast the links they carried.
constexpr std::chrono::seconds kConfirmationsKept = std::chrono::hours(24 * 7);
constexpr auto kCleanEvery = std::chrono::hours(1);

std::string StepName(platform::smtp::Step step) {
  switch (step) {
    case platform::smtp::Step::kGreeting:
      return "the greeting";
    case platform::smtp::Step::kHello:
      return "EHLO";
    case platform::smtp::Step::kStartTls:
      return "STARTTLS";
    case platform::smtp::Step::kAuth:
      return "AUTH";
    case platform::smtp::Step::kMail:
      return "MAIL FROM";
    case platform::smtp::Step::kRecipient:
      return "RCPT TO";
    case platform::smtp::Step::kData:
      return "the data";
    case platform::smtp::Step::kQuit:
      return "QUIT";
    case platform::smtp::Step::kReset:
      return "RSET";
  }
  // Reached only by a value outside the cases above; with no default in the switch, a compiler
  // that checks enums can point out a step left without a name.
  return "a command";
}

// Why a send failed, for the log and the owner: a server's answer by its code alone (its text
// often repeats the recipient's address), anything else as the client says it.
std::string Reason(const platform::error::Error& error) {
  // For example, a 550 to the recipient command reads "the server answered 550 to RCPT TO",
  // whatever else the server wrote.
  if (const auto* refusal = platform::error::DetailOf<platform::smtp::Refusal>(error)) {
    return "the server answered " + std::to_string(refusal->code) + " to " +
           StepName(refusal->step);
  }
  return error.Text();
}

// A worker that runs `run` every period, never two at once, and stops in order: from the first
// moment of Stop, Stopping() is true (a run ends after the row in hand), and the run in
// progress gets `limit` before it is cancelled.
class Runner {
 public:
  platform::error::Status Start(std::chrono::milliseconds every,
                                std::function<void(const Context&)> run) {
    run_ = std::move(run);
    auto worker = Worker::Start({.capacity = 1, .tick = [this] { Tick(); }, .tick_every = every});
    if (!worker) return Fail(worker.error());
    worker_ = std::move(*worker);
    // Published only after worker_ holds the worker: a tick that comes earlier finds null in Tick
    // and is skipped, and never reads worker_ while it is being assigned.
    running_.store(worker_.get(), std::memory_order_release);
    return {};
  }
  // No run takes another row from now on.
  void Halt() { stopping_.store(true, std::memory_order_release); }
  void Stop(std::chrono::milliseconds limit) {
    Halt();
    // The exchange lets only the first Stop reach the worker; a second finds null and does
    // nothing. worker_ still owns the object, so a Tick that has already loaded the pointer does
    // not hold a dangling one.
    if (Worker* w = running_.exchange(nullptr, std::memory_order_acq_rel)) w->Stop(limit);
  }
  bool Stopping() const { return stopping_.load(std::memory_order_acquire); }

 private:
  void Tick() {
    if (Worker* w = running_.load(std::memory_order_acquire)) {
      w->Post([this](const Context& ctx) { run_(ctx); });
    }
  }
  std::function<void(const Context&)> run_;
  std::unique_ptr<Worker> worker_;
  std::atomic<Worker*> running_{nullptr};
  std::atomic<bool> stopping_{false};
};

// A database failure, logged once per run of failures; a busy pool or the stop says nothing.
class FailureNote {
 public:
  explicit FailureNote(std::string_view who) : who_(who) {}
  void Failed(const platform::error::Error& error) {
    // These two return before failing_ is set, so they neither log nor hide a real failure that
    // follows. Three real failures, a Fine and one more failure make two log lines.
    if (platform::error::Is(error, interfaces::ErrCancelled()) ||
        platform::error::Is(error, interfaces::ErrUnavailable())) {
      return;
    }
    if (!failing_) platform::log::Printf("{}: the outbox: {}", who_, error.Text());
    failing_ = true;
  }
  void Fine() { failing_ = false; }

 private:
  std::string_view who_;
  bool failing_ = false;
};

// One line for a whole run, with the first reason only, so that a server deferring many rows does
// not fill the log.
void LogDeferred(std::string_view who, std::string_view what, const DrainReport& report) {
  if (report.retried > 0) {
    platform::log::Printf("{}: {} {}(s) deferred, tried again later (the first: {})", who,
                          report.retried, what, report.first_retry);
  }
}

// The newsletter's mail, on a worker of its own.
class mailSender {
 public:
  mailSender(const interfaces::ServiceProvider& provider, const SenderOptions& options)
      : provider_(provider),
        options_(options),
        env_(*provider.GetEnvService()),
        site_{env_.GetSiteTitle(), env_.GetPublicURL(), Trimmed(env_.GetSMTPUser())},
        links_(env_.GetPublicURL(), env_.GetNewsletterSecret()),
        pause_(options.pause_first) {}

  platform::error::Status Start() {
    return runner_.Start(options_.every, [this](const Context& ctx) { Run(ctx); });
  }
  void Stop() { runner_.Stop(options_.stop_limit); }
  Runner& runner() { return runner_; }

 private:
  static std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    // For "  a b \r\n" the first kept character is at 2 and the last at 4, so 4 - 2 + 1 = 3
    // characters remain: "a b". Text of blanks alone has returned already, which keeps this
    // subtraction from working on npos.
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
  }

  // One run, on the worker's thread: the rows due now, through one session.
  void Run(const Context& ctx) {
    // Comes before the pause check, so cleaning goes on while the mail server is being left alone.
    if (Clock::now() >= next_clean_) Clean(ctx);
    if (Clock::now() < paused_until_) return;
    const auto& outbox = *provider_.GetOutboxRepository();
    auto due = outbox.AnyDue(ctx, kMailKinds);
    if (!due) return failures_.Failed(due.error());
    // Both questions are asked before the session is opened, so an empty outbox or a used-up rate
    // costs no connection to the mail server.
    if (!*due || !WithinRate(ctx)) return;
    // Declared before the session, which gets a bare pointer to it, and so destroyed after it.
    auto auth = mailer::GetMailerAuth(Trimmed(env_.GetSMTPUser()), Trimmed(env_.GetSMTPPassword()));
    auto session = platform::smtp::Session::Open(
        ctx, Trimmed(env_.GetSMTPHost()) + ":" + Trimmed(env_.GetSMTPPort()), auth.get(),
        options_.smtp);
    if (!session) return Pause(Reason(session.error()));
    // An opened session ends the back-off: the wait doubles only over openings that fail one after
    // another, while a refused sender, found later in the run, waits pause_first again.
    pause_ = options_.pause_first;
    sender_refused_.clear();
    // The first callback says whether the run may go on: it asks the database for the rate again
    // each time, so a long run stops when the minute's allowance is spent, and also on a stop or a
    // session no longer usable.
    auto report = Drain(
        provider_, ctx, kMailKinds,
        [&] { return !runner_.Stopping() && (*session)->Usable() && WithinRate(ctx); },
        [&](const Context& in, const OutboxItem& item) { return Deliver(in, item, **session); });
    (*session)->Close(ctx);
    // Checked before the report, so the pause is kept even when the drain itself ended in a
    // database error.
    if (!sender_refused_.empty()) Pause(sender_refused_);
    if (!report) return failures_.Failed(report.error());
    failures_.Fine();
    LogDeferred("newsletter", "mail", *report);
  }

  bool WithinRate(const Context& ctx) {
    auto sent = provider_.GetOutboxRepository()->MailedLastMinute(ctx);
    // When the count cannot be read, the rate is taken as used up: no mail goes out uncounted.
    if (!sent) {
      failures_.Failed(sent.error());
      return false;
    }
    // Strictly less: with 30 a minute allowed, 29 sent lets one more go and 30 stops the run.
    return *sent < env_.GetNewsletterPerMinute();
  }

  void Pause(const std::string& reason) {
    platform::log::Printf(
        "newsletter: cannot open a session with the mail server ({}); trying again in {} s", reason,
        pause_.count());
    paused_until_ = Clock::now() + pause_;
    // Doubled after it has been logged and applied, so the log tells the real wait. With
    // pause_first at 60 s and pause_most at 300 s, the waits are 60, 120, 240, 300 and 300 again.
    // The steady clock keeps them right when the system time is changed.
    pause_ = std::min(pause_ * 2, options_.pause_most);
  }

  Result<Delivery> Deliver(const Context& in, const OutboxItem& item,
                           platform::smtp::Session& session) {
    if (item.Kind == OutboxKind::kConfirmation) {
      if (item.SubscriberState != interfaces::kPending) {
        return Delivery{Delivery::Kind::kSkipped, "the address waits for no confirmation"};
      }
      // Made anew for each attempt, since only the hash is stored and an earlier token cannot be
      // read back to be sent again.
      const std::string token = NewToken();
      auto sent = Send(in, item, session,
                       ConfirmationMail(site_, item.Email, links_.ConfirmURL(token), item.ID,
                                        std::chrono::system_clock::now()));
      if (sent.kind != Delivery::Kind::kSent) return sent;
      // Stored with the sending: a token whose mail never left never works.
      auto kept = provider_.GetSubscriberRepository()->SetToken(
          in, item.SubscriberID, platform::digest::SHA256Hex(token), kTokenLife);
      // Returned as an error and not as a Delivery: the fault is the database's, not the mail's.
      if (!kept) return Fail(kept.error());
      return sent;
    }
    // Checked at delivery and not only at queueing: someone who left after the article was
    // announced gets no mail.
    if (item.SubscriberState != interfaces::kConfirmed) {
      return Delivery{Delivery::Kind::kSkipped, "the subscriber is no longer subscribed"};
    }
    if (!item.Public) return Delivery{Delivery::Kind::kSkipped, "the article is not public"};
    return Send(
        in, item, session,
        AnnouncementMail(site_, item.Email, item.Article, links_.LeaveURL(item.SubscriberID),
                         item.ID, std::chrono::system_clock::now()));
  }

  Delivery Send(const Context& in, const OutboxItem& item, platform::smtp::Session& session,
                const std::string& message) {
    const std::string to[] = {item.Email};
    auto st = session.Send(in, site_.from, to, message);
    // A default Delivery stands for success; Deliver compares its kind with kSent before it stores
    // the token.
    if (st) return Delivery{};
    Delivery failed = Failure(st.error(), item);
    // RetryDelay gives nothing once the attempts are used up. Only the log line is added here; the
    // Delivery still goes back as kRetry, unlike in callSender::Retry, which turns it into kFailed
    // itself.
    if (failed.kind == Delivery::Kind::kRetry && !RetryDelay(item.Attempts)) {
      platform::log::Printf("newsletter: mail to subscriber {} given up ({})", item.SubscriberID,
                            failed.why);
    }
    return failed;
  }

  // What a failed send means: a recipient refused for good bounces, a busy one is tried again;
  // a lost connection, or a server that refuses our sender, ends the run.
  Delivery Failure(const platform::error::Error& error, const OutboxItem& item) {
    const std::string why = Reason(error);
    const auto* refusal = platform::error::DetailOf<platform::smtp::Refusal>(error);
    // With no Refusal there is no answer from the server to judge by, so the row is kept for
    // another try and the last flag ends the run.
    if (refusal == nullptr) return Delivery{Delivery::Kind::kRetry, why, false, true};
    // Only these two steps are held against the recipient. A 550 to RCPT TO fails the row and
    // marks the address as bounced, a 450 there just defers the row, and a 550 to MAIL FROM blames
    // our sender and leaves the address alone.
    const bool recipient = refusal->step == platform::smtp::Step::kRecipient ||
                           refusal->step == platform::smtp::Step::kData;
    if (recipient && refusal->Permanent()) {
      platform::log::Printf(
          "newsletter: subscriber {}'s address was refused for good ({}); it gets no more mail",
          item.SubscriberID, why);
      return Delivery{Delivery::Kind::kFailed, why, true};
    }
    if (recipient) return Delivery{Delivery::Kind::kRetry, why};
    // No row is to blame: the server is left alone for a while.
    if (refusal->Permanent()) sender_refused_ = why;
    return Delivery{Delivery::Kind::kRetry, why, false, true};
  }

  // Sign-ups never confirmed are forgotten once their link has run out, and the rows of their
  // mails a week after.
  void Clean(const Context& ctx) {
    // Set before the work, so a failing database is asked again in an hour and not on every run.
    next_clean_ = Clock::now() + kCleanEvery;
    // The same life as the token's in SetToken: a shorter one here could forget a sign-up whose
    // link still works.
    auto purged = provider_.GetSubscriberRepository()->Purge(ctx, kTokenLife);
    if (!purged) return failures_.Failed(purged.error());
    auto forgot = provider_.GetOutboxRepository()->ForgetConfirmations(ctx, kConfirmationsKept);
    if (!forgot) return failures_.Failed(forgot.error());
  }

  const interfaces::ServiceProvider& provider_;
  const SenderOptions options_;
  // Must stay above site_ and links_, which are initialised from it; members are built in the
  // order of declaration.
  const interfaces::Env& env_;
  const MailSite site_;
  const Links links_;
  Runner runner_;
  // The worker's thread only.
  FailureNote failures_{"newsletter"};
  std::chrono::seconds pause_;
  // The zero time points lie in the past, so the first run neither waits nor puts off its
  // cleaning.
  Clock::time_point paused_until_{};
  Clock::time_point next_clean_{};
  std::string sender_refused_;
};

// The webhook calls, on a worker of their own.
class callSender {
 public:
  callSender(const interfaces::ServiceProvider& provider, const SenderOptions& options)
      : provider_(provider),
        options_(options),
        origin_(provider.GetEnvService()->GetPublicURL()),
        secret_(provider.GetEnvService()->GetWebhookSecret()),
        targets_(env::checks::Items(provider.GetEnvService()->GetWebhookURLs())) {}

  platform::error::Status Start() {
    return runner_.Start(options_.every, [this](const Context& ctx) { Run(ctx); });
  }
  void Stop() { runner_.Stop(options_.stop_limit); }
  Runner& runner() { return runner_; }

 private:
  void Run(const Context& ctx) {
    auto due = provider_.GetOutboxRepository()->AnyDue(ctx, kCallKinds);
    if (!due) return failures_.Failed(due.error());
    if (!*due) return;
    auto report = Drain(
        provider_, ctx, kCallKinds, [&] { return !runner_.Stopping(); },
        [&](const Context& in, const OutboxItem& item) -> Result<Delivery> {
          return Deliver(in, item);
        });
    if (!report) return failures_.Failed(report.error());
    failures_.Fine();
    LogDeferred("webhooks", "call", *report);
  }

  Delivery Deliver(const Context& in, const OutboxItem& item) {
    // The row keeps the address it was queued for, while targets_ holds the list read at
    // construction; an address taken out of the settings gets no more calls after a restart, even
    // for rows already queued.
    if (std::find(targets_.begin(), targets_.end(), item.Target) == targets_.end()) {
      return Delivery{Delivery::Kind::kSkipped, "the address is no longer in WEBHOOK_URLS"};
    }
    if (!item.Public) return Delivery{Delivery::Kind::kSkipped, "the article is not public"};
    auto url = platform::httpclient::ParseURL(item.Target);
    if (!url) return Failed(item, "", url.error().Text());
    // Scheme and host only, for the log: the path and query of a webhook address may hold a key.
    const std::string origin = url->scheme + "://" + url->HostHeader();
    const std::string body = PublicationJSON(origin_, item.Article, item.ID);
    // Signs the exact bytes that are posted, so the body must not be changed or composed again
    // after this.
    const std::string signature = Signature(secret_, body);
    // The row's id is the same for each attempt, so a receiver can tell a repeated call from a new
    // one.
    const std::string delivery = std::to_string(item.ID);
    const platform::httpclient::HeaderField headers[] = {{kSignatureHeader, signature},
                                                         {kDeliveryHeader, delivery},
                                                         {kEventHeader, kPublishedEvent}};
    auto answer =
        platform::httpclient::Post(in, *url, body, "application/json", headers, options_.http);
    if (!answer) return Retry(item, origin, answer.error().Text());
    const int status = answer->status;
    const std::string said = "it answered " + std::to_string(status);
    if (status >= 200 && status <= 299) return Delivery{};
    if (status >= 300 && status <= 399) {
      return Failed(item, origin,
                    said +
                        ", a redirect, which is never followed: give the address "
                        "it leads to");
    }
    // Answers that may change with time are tried again, so a 503 is deferred; a 404 falls through
    // to the last line and fails at once.
    if (status == 408 || status == 429 || status >= 500) return Retry(item, origin, said);
    return Failed(item, origin, said);
  }

  Delivery Retry(const OutboxItem& item, const std::string& origin, const std::string& why) {
    // Out of attempts, the row becomes a logged final failure with the reason of its last try.
    if (!RetryDelay(item.Attempts)) return Failed(item, origin, why);
    return Delivery{Delivery::Kind::kRetry, why};
  }

  static Delivery Failed(const OutboxItem& item, const std::string& origin,
                         const std::string& why) {
    platform::log::Printf("webhooks: the call of {} (row {}) failed for good ({})", origin, item.ID,
                          why);
    return Delivery{Delivery::Kind::kFailed, why};
  }

  const interfaces::ServiceProvider& provider_;
  const SenderOptions options_;
  const std::string origin_;
  const std::string secret_;
  const std::vector<std::string> targets_;
  Runner runner_;
  FailureNote failures_{"webhooks"};  // the worker's thread only
};

class outboxSender final : public interfaces::OutboxSender {
 public:
  outboxSender(const interfaces::ServiceProvider& provider, const SenderOptions& options) {
    const interfaces::Env& env = *provider.GetEnvService();
    // A half that is not configured stays null, and Start and Stop pass over it; with neither, the
    // sender exists and does nothing.
    if (env.GetNewsletter() == "on") mail_ = std::make_unique<mailSender>(provider, options);
    if (!env::checks::Items(env.GetWebhookURLs()).empty()) {
      calls_ = std::make_unique<callSender>(provider, options);
    }
  }

  platform::error::Status Start() {
    if (mail_) {
      if (auto st = mail_->Start(); !st) return st;
    }
    if (calls_) return calls_->Start();
    return {};
  }

  void Stop() override {
    // Both are told first, so that neither starts a row while the other finishes its own.
    if (mail_) mail_->runner().Halt();
    if (calls_) calls_->runner().Halt();
    // Stopped one after the other, each with its own stop_limit, so the two limits can add up.
    if (mail_) mail_->Stop();
    if (calls_) calls_->Stop();
  }

 private:
  std::unique_ptr<mailSender> mail_;
  std::unique_ptr<callSender> calls_;
};

}  // namespace

platform::error::Result<std::shared_ptr<interfaces::OutboxSender>> InitSender(
    const interfaces::ServiceProvider& provider, const SenderOptions& options) {
  auto sender = std::make_shared<outboxSender>(provider, options);
  // A worker that cannot start makes the whole call fail, and the caller gets the error in place
  // of a sender.
  if (auto st = sender->Start(); !st) return Fail(st.error());
  return std::shared_ptr<interfaces::OutboxSender>(std::move(sender));
}

}  // namespace blog::services::newsletter
