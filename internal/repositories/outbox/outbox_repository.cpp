/*
 * Keeps a queue of mails and webhook calls in the outbox table. Announce and QueueConfirmation
 * insert rows, Claim takes one due row, and a Mark method then records how its delivery went.
 * Claim's row lock lasts only as long as its transaction, so Claim and the Mark that follows
 * belong in one transaction; otherwise the row, still queued and due, can be claimed again. Client
 * errors pass through Named or Outcome, so callers see the outcomes of the interfaces.
 */
#include "internal/repositories/outbox/outbox_repository.h"

#include "internal/interfaces/outcomes.h"
#include "internal/repositories/outcome/outcome.h"

namespace blog::repositories {

using interfaces::OutboxItem;
using interfaces::OutboxKind;
using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

namespace {

// One row for each pair of a chosen article and a confirmed subscriber: 2 articles and 3
// subscribers give 6 rows. Articles with announce unset add none, and a row that would break a
// unique index is left out without failing the rest.
constexpr std::string_view kAnnounceMail =
    "INSERT INTO outbox (kind, article_id, subscriber_id) SELECT 'announcement', a.id, s.id FROM "
    "article a CROSS JOIN subscriber s WHERE a.id = ANY($1::bigint[]) AND a.announce AND "
    "s.state = 'confirmed' ORDER BY a.id, s.id ON CONFLICT DO NOTHING";
// WITH ORDINALITY numbers the targets, so each article's calls are inserted in the order the
// caller gave them.
constexpr std::string_view kAnnounceCalls =
    "INSERT INTO outbox (kind, article_id, target) SELECT 'webhook', a.id, t.target FROM article "
    "a CROSS JOIN unnest($2::text[]) WITH ORDINALITY AS t(target, n) WHERE a.id = "
    "ANY($1::bigint[]) AND a.announce ORDER BY a.id, t.n ON CONFLICT DO NOTHING";
// There is no ON CONFLICT here, unlike in the announcements: a broken constraint comes back as an
// error.
constexpr std::string_view kQueueConfirmation =
    "INSERT INTO outbox (kind, subscriber_id) VALUES ('confirmation', $1)";
// The choice is open only until first_public_at is set. After that the WHERE matches no row and
// the stored choice stays as it was.
constexpr std::string_view kChoose =
    "UPDATE article SET announce = $2 WHERE id = $1 AND first_public_at IS NULL";
constexpr std::string_view kChoiceOf =
    "SELECT announce, first_public_at IS NOT NULL FROM article WHERE id = $1";
// Takes no lock and doesn't skip locked rows, so a true answer is only a hint: a Claim right after
// it may still find nothing to take.
constexpr std::string_view kAnyDue =
    "SELECT EXISTS (SELECT 1 FROM outbox WHERE state = 'queued' AND next_at <= now() AND kind = "
    "ANY($1::text[]))";
// A sliding window of 60 seconds, not a calendar minute. Confirmations and announcements count
// together; attempts that ended in a retry or a failure don't, as only kMarkSent sets sent_at.
constexpr std::string_view kMailedLastMinute =
    "SELECT count(*) FROM outbox WHERE kind <> 'webhook' AND sent_at > now() - interval '1 "
    "minute'";
// Only the outbox row is locked: the subscriber and the article are read as they are now.
constexpr std::string_view kClaim =
    "SELECT o.id, o.kind, o.attempts, coalesce(s.id, 0), coalesce(s.email, ''), "
    "coalesce(s.state, ''), coalesce(a.id, 0), coalesce(a.url, ''), coalesce(a.title, ''), "
    "a.publish_time, a.preview_text, a.image, coalesce(a.is_active AND a.publish_time <= now(), "
    "false), coalesce(o.target, '') FROM outbox o LEFT JOIN subscriber s ON s.id = "
    "o.subscriber_id LEFT JOIN article a ON a.id = o.article_id WHERE o.state = 'queued' AND "
    "o.next_at <= now() AND o.kind = ANY($1::text[]) ORDER BY o.next_at, o.id LIMIT 1 FOR "
    "UPDATE OF o SKIP LOCKED";
// clock_timestamp() is the moment of this statement, while now() would give the start of the
// transaction, which can be earlier by as long as the delivery took.
constexpr std::string_view kMarkSent =
    "UPDATE outbox SET state = 'sent', attempts = attempts + 1, sent_at = clock_timestamp(), "
    "last_error = NULL WHERE id = $1";
// The state stays 'queued'; the later next_at alone hides the row from kClaim and kAnyDue. With $2
// = 60 and attempts at 2, the row is due again 60 seconds from this statement with attempts at 3.
constexpr std::string_view kMarkRetry =
    "UPDATE outbox SET attempts = attempts + 1, next_at = clock_timestamp() + make_interval(secs "
    "=> $2), last_error = $3 WHERE id = $1";
// Leaving 'queued' is final here: kClaim takes no other state, and no statement sets a row back to
// it.
constexpr std::string_view kMarkFailed =
    "UPDATE outbox SET state = 'failed', attempts = attempts + 1, last_error = $2 WHERE id = $1";
// Unlike the other three marks, this one leaves attempts alone.
constexpr std::string_view kMarkSkipped =
    "UPDATE outbox SET state = 'skipped', last_error = $2 WHERE id = $1";
// The articles first made public last, each with the counts of its own rows (an index lookup
// per article, whatever the size of the outbox); those without rows are left out.
constexpr std::string_view kAnnouncements =
    "SELECT a.id, a.title, a.url, c.queued_at, c.queued, c.sent, c.failed, c.skipped, "
    "c.calls_sent, c.calls_failed, c.calls_queued FROM (SELECT id, title, url, first_public_at "
    "FROM article WHERE first_public_at IS NOT NULL ORDER BY first_public_at DESC, id DESC LIMIT "
    "$1) a CROSS JOIN LATERAL (SELECT min(o.created_at) AS queued_at, count(*) FILTER (WHERE "
    "o.kind = 'announcement' AND o.state = 'queued') AS queued, count(*) FILTER (WHERE o.kind = "
    "'announcement' AND o.state = 'sent') AS sent, count(*) FILTER (WHERE o.kind = "
    "'announcement' AND o.state = 'failed') AS failed, count(*) FILTER (WHERE o.kind = "
    "'announcement' AND o.state = 'skipped') AS skipped, count(*) FILTER (WHERE o.kind = "
    "'webhook' AND o.state = 'sent') AS calls_sent, count(*) FILTER (WHERE o.kind = 'webhook' "
    "AND o.state IN ('failed', 'skipped')) AS calls_failed, count(*) FILTER (WHERE o.kind = "
    "'webhook' AND o.state = 'queued') AS calls_queued FROM outbox o WHERE o.article_id = a.id) "
    "c WHERE c.queued_at IS NOT NULL ORDER BY a.first_public_at DESC, a.id DESC";
// Queued confirmations stay whatever their age, since they are still to be delivered. The outer
// count gives one row even when nothing was deleted, so the caller reads 0 and not a no-row error.
constexpr std::string_view kForgetConfirmations =
    "WITH gone AS (DELETE FROM outbox WHERE kind = 'confirmation' AND state <> 'queued' AND "
    "created_at < now() - make_interval(secs => $1) RETURNING 1) SELECT count(*) FROM gone";

// These names must equal the kinds written out in the SQL above and the ones ScanItem compares
// with. The return after the switch is reached only by a value outside the enum.
std::string KindName(OutboxKind kind) {
  switch (kind) {
    case OutboxKind::kConfirmation:
      return "confirmation";
    case OutboxKind::kAnnouncement:
      return "announcement";
    case OutboxKind::kWebhook:
      return "webhook";
  }
  return {};
}

std::string KindArray(std::span<const OutboxKind> kinds) {
  std::vector<std::string> names;
  for (OutboxKind kind : kinds) names.push_back(KindName(kind));
  return platform::pg::TextArray(names);
}

// Writes the ids as a PostgreSQL array literal for the $1::bigint[] cast: 3 and 7 become "{3,7}",
// no ids become "{}". Digits need no quoting.
std::string IDArray(std::span<const std::int64_t> ids) {
  std::string out = "{";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(ids[i]);
  }
  return out + "}";
}

// Reads the columns in the order kClaim selects them, so the two change together. The LEFT JOINs
// leave a missing subscriber or article as id 0 and empty texts, while publish_time, preview_text
// and image can come as NULL.
Status ScanItem(platform::pg::Rows& rows, OutboxItem& item) {
  std::string kind;
  std::optional<std::string> published;
  auto& a = item.Article;
  if (auto st = rows.Scan(&item.ID, &kind, &item.Attempts, &item.SubscriberID, &item.Email,
                          &item.SubscriberState, &a.ID, &a.URL, &a.Title, &published,
                          &a.PreviewText, &a.Image, &item.Public, &item.Target);
      !st) {
    return st;
  }
  // Whatever is neither of the two named kinds is taken as a confirmation, so a new kind needs its
  // own branch here as well as in KindName.
  item.Kind = kind == "announcement" ? OutboxKind::kAnnouncement
              : kind == "webhook"    ? OutboxKind::kWebhook
                                     : OutboxKind::kConfirmation;
  // publish_time is NULL for a row without an article, such as a confirmation; PublishTime then
  // keeps its initial value.
  if (published) {
    auto at = platform::pg::ParseTimestamp(*published);
    if (!at) return Fail(at.error());
    a.PublishTime = *at;
  }
  return {};
}

// The order is that of the columns in kAnnouncements. CallsFailed holds the failed and the skipped
// calls together.
Status ScanCounts(platform::pg::Rows& rows, interfaces::AnnouncementCounts& c) {
  return rows.Scan(&c.ArticleID, &c.Title, &c.URL, &c.QueuedAt, &c.Queued, &c.Sent, &c.Failed,
                   &c.Skipped, &c.CallsSent, &c.CallsFailed, &c.CallsQueued);
}

Result<std::int64_t> Count(platform::pg::Row row) {
  std::int64_t n = 0;
  if (auto st = row.Scan(&n); !st) return Fail(Outcome(st.error()));
  return n;
}

class outboxRepository final : public interfaces::OutboxRepository {
 public:
  explicit outboxRepository(std::shared_ptr<platform::pg::DB> db) : db_(std::move(db)) {}

  // Mail rows and call rows go in by two statements. If the second fails, the first is undone only
  // when the caller's context carries a transaction that is rolled back. Without mail and without
  // targets nothing is written.
  Status Announce(const Context& ctx, std::span<const std::int64_t> article_ids,
                  std::span<const std::string> targets, bool mail) const override {
    if (article_ids.empty()) return {};
    const std::string ids = IDArray(article_ids);
    if (mail) {
      if (auto st = Named(db_->Exec(ctx, kAnnounceMail, {ids})); !st) return st;
    }
    if (targets.empty()) return {};
    return Named(db_->Exec(ctx, kAnnounceCalls, {ids, platform::pg::TextArray(targets)}));
  }

  Status QueueConfirmation(const Context& ctx, std::int64_t subscriber_id) const override {
    return Named(db_->Exec(ctx, kQueueConfirmation, {subscriber_id}));
  }

  Status Choose(const Context& ctx, std::int64_t article_id, bool announce) const override {
    return Named(db_->Exec(ctx, kChoose, {article_id, announce}));
  }

  // An unknown article gives no row, which comes back as ErrNotFound and not as a default choice.
  Result<interfaces::AnnounceChoice> ChoiceOf(const Context& ctx,
                                              std::int64_t article_id) const override {
    interfaces::AnnounceChoice choice;
    auto st =
        db_->QueryRow(ctx, kChoiceOf, {article_id}).Scan(&choice.Announce, &choice.EverPublic);
    if (!st) return Fail(Outcome(st.error()));
    return choice;
  }

  Result<bool> AnyDue(const Context& ctx, std::span<const OutboxKind> kinds) const override {
    bool due = false;
    if (auto st = db_->QueryRow(ctx, kAnyDue, {KindArray(kinds)}).Scan(&due); !st) {
      return Fail(Outcome(st.error()));
    }
    return due;
  }

  Result<std::int64_t> MailedLastMinute(const Context& ctx) const override {
    return Count(db_->QueryRow(ctx, kMailedLastMinute));
  }

  // kClaim has LIMIT 1, so there is at most one item. An empty optional is a success: nothing of
  // these kinds is due, or other transactions hold all the due rows, which SKIP LOCKED passes over
  // without waiting. This lets several workers claim different rows at once.
  Result<std::optional<OutboxItem>> Claim(const Context& ctx,
                                          std::span<const OutboxKind> kinds) const override {
    auto items =
        platform::pg::ReadAll<OutboxItem>(db_->Query(ctx, kClaim, {KindArray(kinds)}), ScanItem);
    if (!items) return Fail(Outcome(items.error()));
    if (items->empty()) return std::optional<OutboxItem>();
    return std::optional<OutboxItem>(std::move(items->front()));
  }

  Status MarkSent(const Context& ctx, std::int64_t id) const override {
    return Named(db_->Exec(ctx, kMarkSent, {id}));
  }

  Status MarkRetry(const Context& ctx, std::int64_t id, std::chrono::seconds after,
                   const std::string& why) const override {
    return Named(db_->Exec(ctx, kMarkRetry, {id, static_cast<std::int64_t>(after.count()), why}));
  }

  Status MarkFailed(const Context& ctx, std::int64_t id, const std::string& why) const override {
    return Named(db_->Exec(ctx, kMarkFailed, {id, why}));
  }

  Status MarkSkipped(const Context& ctx, std::int64_t id, const std::string& why) const override {
    return Named(db_->Exec(ctx, kMarkSkipped, {id, why}));
  }

  // The limit counts articles before those without outbox rows are dropped: with a limit of 10 and
  // 3 such articles among the latest 10, the result has 7 entries.
  Result<std::vector<interfaces::AnnouncementCounts>> Announcements(
      const Context& ctx, std::int64_t limit) const override {
    return Named(platform::pg::ReadAll<interfaces::AnnouncementCounts>(
        db_->Query(ctx, kAnnouncements, {limit}), ScanCounts));
  }

  // The age is measured from created_at, not from when the mail was sent, and the result is the
  // number of rows deleted.
  Result<std::int64_t> ForgetConfirmations(const Context& ctx,
                                           std::chrono::seconds kept) const override {
    return Count(
        db_->QueryRow(ctx, kForgetConfirmations, {static_cast<std::int64_t>(kept.count())}));
  }

 private:
  std::shared_ptr<platform::pg::DB> db_;
};

}  // namespace

std::shared_ptr<interfaces::OutboxRepository> NewOutboxRepository(
    std::shared_ptr<platform::pg::DB> db) {
  return std::make_shared<outboxRepository>(std::move(db));
}

}  // namespace blog::repositories
