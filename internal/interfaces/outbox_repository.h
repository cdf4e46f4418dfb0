#pragma once
// The outbox repository: the only code that reads and writes the outbox table, the messages
// that follow from a sign-up or a first publication (a confirmation mail, an article's
// announcement to a subscriber, an article's call of a webhook), and the article table's
// `announce` wish. Rows are written inside the transaction that causes them, so they exist
// if and only if it committed, and at most one per recipient and article. Any instance sends
// them: Claim takes one due row FOR UPDATE SKIP LOCKED inside the sender's transaction, and
// the sender marks it in the same transaction, so that a row is never sent by two at once
// and a sender that dies leaves it to the next.
//
// Every operation takes the request context first (a context bound to a transaction runs it
// inside, see transactor.h) and runs exactly one statement. Errors of the database client
// come back as repositories/outcome names them. Any thread may call any operation at any time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "internal/models/article.h"
#include "platform/async/context.h"
#include "platform/error/error.h"
#include "platform/time/time.h"

namespace blog::interfaces {

enum class OutboxKind { kConfirmation, kAnnouncement, kWebhook };

// A claimed row with what its message needs, read in the same statement.
struct OutboxItem {
  std::int64_t ID = 0;
  OutboxKind Kind = OutboxKind::kConfirmation;
  std::int64_t Attempts = 0;  // the failed attempts before this one
  // The subscriber of a confirmation or an announcement: id, address, state now (empty for a
  // webhook).
  std::int64_t SubscriberID = 0;
  std::string Email;
  std::string SubscriberState;
  // The article of an announcement or a webhook call, as it is now.
  models::ArticlePreview Article;
  bool Public = false;  // the article is published and its time has come
  std::string Target;   // the webhook's URL
};

// What the owner sees of an article's announcement: its rows by state.
struct AnnouncementCounts {
  std::int64_t ArticleID = 0;
  std::string Title, URL;
  platform::time::Time QueuedAt;  // when the rows were written (the first publication)
  std::int64_t Queued = 0, Sent = 0, Failed = 0, Skipped = 0;    // the mails
  std::int64_t CallsSent = 0, CallsFailed = 0, CallsQueued = 0;  // the webhook calls
};

// The owner's choice for an article's first publication.
struct AnnounceChoice {
  bool Announce = true;     // announced when it first becomes public
  bool EverPublic = false;  // it was public before: nothing will be announced any more
};

class OutboxRepository {
 public:
  virtual ~OutboxRepository() = default;

  // Inside the transaction of a first publication: for each article of `article_ids` whose
  // owner wants it announced, a mail to every confirmed subscriber (with `mail`) and a call of
  // every URL of `targets`; a row already there is kept. Up to two statements: the mails,
  // then the calls; none for what there is not to write.
  virtual platform::error::Status Announce(const platform::async::Context& ctx,
                                           std::span<const std::int64_t> article_ids,
                                           std::span<const std::string> targets,
                                           bool mail) const = 0;
  // A confirmation mail to subscriber `subscriber_id`.
  virtual platform::error::Status QueueConfirmation(const platform::async::Context& ctx,
                                                    std::int64_t subscriber_id) const = 0;
  // The owner's wish for article `article_id`'s first publication, stored while it has never
  // been public (afterwards nothing changes).
  virtual platform::error::Status Choose(const platform::async::Context& ctx,
                                         std::int64_t article_id, bool announce) const = 0;
  // The stored wish, and whether the article was ever public; ErrNotFound() for no article.
  virtual platform::error::Result<AnnounceChoice> ChoiceOf(const platform::async::Context& ctx,
                                                           std::int64_t article_id) const = 0;

  // The senders'. Whether a row of one of `kinds` is due (one index lookup).
  virtual platform::error::Result<bool> AnyDue(const platform::async::Context& ctx,
                                               std::span<const OutboxKind> kinds) const = 0;
  // How many mails (confirmations and announcements) every instance together sent in the last
  // minute.
  virtual platform::error::Result<std::int64_t> MailedLastMinute(
      const platform::async::Context& ctx) const = 0;
  // Inside the sender's transaction: the due row of `kinds` that has waited longest, locked
  // until the transaction ends, skipping rows other transactions hold; none when no row is
  // free.
  virtual platform::error::Result<std::optional<OutboxItem>> Claim(
      const platform::async::Context& ctx, std::span<const OutboxKind> kinds) const = 0;
  // The claimed row was delivered (one more attempt, now its time).
  virtual platform::error::Status MarkSent(const platform::async::Context& ctx,
                                           std::int64_t id) const = 0;
  // The attempt failed for now: tried again `after` from now; `why` is kept for the owner.
  virtual platform::error::Status MarkRetry(const platform::async::Context& ctx, std::int64_t id,
                                            std::chrono::seconds after,
                                            const std::string& why) const = 0;
  // The row is done without being delivered: failed for good (one more attempt), or skipped
  // (its recipient left, its article is not public, its webhook is no longer configured).
  virtual platform::error::Status MarkFailed(const platform::async::Context& ctx, std::int64_t id,
                                             const std::string& why) const = 0;
  virtual platform::error::Status MarkSkipped(const platform::async::Context& ctx, std::int64_t id,
                                              const std::string& why) const = 0;
  // The owner's view: the `limit` announcements queued last, newest first.
  virtual platform::error::Result<std::vector<AnnouncementCounts>> Announcements(
      const platform::async::Context& ctx, std::int64_t limit) const = 0;
  // Removes the confirmation rows that are done and older than `kept`; returns how many.
  virtual platform::error::Result<std::int64_t> ForgetConfirmations(
      const platform::async::Context& ctx, std::chrono::seconds kept) const = 0;
};

}  // namespace blog::interfaces
