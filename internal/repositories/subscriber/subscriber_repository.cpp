/*
 * Moves e-mail subscribers between the states pending, confirmed, unsubscribed and bounced, with
 * the state conditions inside the SQL, so that no change depends on a row read earlier. A join
 * takes an id from AskToJoin, stores a token's hash under it with SetToken, and ends when Confirm
 * is given the same hash. Most changes answer through RETURNING id: a row means the change was
 * made, no row means its conditions did not hold. Token expiry is set and checked by the
 * database's clock. The remaining calls count, search, list and delete.
 */
#include "internal/repositories/subscriber/subscriber_repository.h"

#include "internal/interfaces/outcomes.h"
#include "internal/repositories/outcome/outcome.h"

namespace blog::repositories {

using interfaces::Subscriber;
using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

namespace {

// An address already confirmed, or asked for less than $2 seconds ago, is left as it is and
// gives no row.
constexpr std::string_view kAskToJoin =
    "INSERT INTO subscriber (email, state, asked_at) VALUES ($1, 'pending', now()) ON CONFLICT "
    "((lower(email))) DO UPDATE SET state = 'pending', asked_at = now() WHERE subscriber.state "
    "<> 'confirmed' AND (subscriber.asked_at IS NULL OR subscriber.asked_at <= now() - "
    "make_interval(secs => $2)) RETURNING id";
// A new hash overwrites the earlier one, so just the latest token of a subscriber works. The state
// condition refuses a row that was confirmed or left since AskToJoin gave its id.
constexpr std::string_view kSetToken =
    "UPDATE subscriber SET token_hash = $2, token_expires = now() + make_interval(secs => $3) "
    "WHERE id = $1 AND state = 'pending' RETURNING id";
constexpr std::string_view kTokenValid =
    "SELECT EXISTS (SELECT 1 FROM subscriber WHERE token_hash = $1 AND token_expires > now() "
    "AND state = 'pending')";
// Checks the token and uses it up in one statement: the hash becomes NULL, so a second call with
// the same token matches no row and gives false.
constexpr std::string_view kConfirm =
    "UPDATE subscriber SET state = 'confirmed', confirmed_at = now(), confirmed_how = $2, "
    "token_hash = NULL, token_expires = NULL WHERE token_hash = $1 AND token_expires > now() "
    "AND state = 'pending' RETURNING id";
constexpr std::string_view kStateOf = "SELECT state FROM subscriber WHERE id = $1";
// Clearing the token here keeps an outstanding confirmation from matching later. A row already
// unsubscribed or bounced is not changed and gives no id.
constexpr std::string_view kLeave =
    "UPDATE subscriber SET state = 'unsubscribed', token_hash = NULL, token_expires = NULL "
    "WHERE id = $1 AND state IN ('pending', 'confirmed') RETURNING id";
// There is no condition on the state: the row becomes bounced whatever it was, and an unknown id
// changes nothing.
constexpr std::string_view kBounce =
    "UPDATE subscriber SET state = 'bounced', token_hash = NULL, token_expires = NULL WHERE id "
    "= $1";
constexpr std::string_view kCounts = "SELECT state, count(*) FROM subscriber GROUP BY state";
// strpos looks for the part literally, so % and _ are ordinary characters, and an empty part
// matches every address. The window count is taken before LIMIT, so each row carries the full
// number of matches.
constexpr std::string_view kFind =
    "SELECT id, email, state, confirmed_at, coalesce(confirmed_how, ''), count(*) OVER () FROM "
    "subscriber WHERE strpos(lower(email), lower($1)) > 0 ORDER BY id DESC LIMIT $2 OFFSET $3";
constexpr std::string_view kAll =
    "SELECT id, email, state, confirmed_at, coalesce(confirmed_how, '') FROM subscriber ORDER BY "
    "id";
constexpr std::string_view kRemove = "DELETE FROM subscriber WHERE id = $1 RETURNING id";
// A pending row goes once its token has expired or, if it never got a token, $1 seconds after it
// was asked. The outer count gives one row even when nothing was deleted, so Purge reads 0 then
// and not a missing row.
constexpr std::string_view kPurge =
    "WITH gone AS (DELETE FROM subscriber WHERE state = 'pending' AND coalesce(token_expires, "
    "asked_at + make_interval(secs => $1)) < now() RETURNING 1) SELECT count(*) FROM gone";

// True when a statement that returns the changed row's id changed one.
Result<bool> Changed(platform::pg::Row row) {
  std::int64_t id = 0;
  auto st = row.Scan(&id);
  if (st) return true;
  // No row is an answer here, not a failure: the id or token is unknown, or the row's state ruled
  // the change out.
  if (Outcome(st.error()) == interfaces::ErrNotFound()) return false;
  return Fail(Outcome(st.error()));
}

// The columns id, email, state, confirmed_at, confirmed_how, then `extra` more.
template <typename... Extra>
Status ScanSubscriber(platform::pg::Rows& rows, Subscriber& s, Extra*... extra) {
  // confirmed_at is NULL until a subscriber confirms, so it is read as optional text and parsed
  // afterwards; ConfirmedAt is left untouched for NULL.
  std::optional<std::string> confirmed;
  if (auto st = rows.Scan(&s.ID, &s.Email, &s.State, &confirmed, &s.ConfirmedHow, extra...); !st) {
    return st;
  }
  if (confirmed) {
    auto at = platform::pg::ParseTimestamp(*confirmed);
    if (!at) return Fail(at.error());
    s.ConfirmedAt = *at;
  }
  return {};
}

class subscriberRepository final : public interfaces::SubscriberRepository {
 public:
  explicit subscriberRepository(std::shared_ptr<platform::pg::DB> db) : db_(std::move(db)) {}

  // Gives the id of a row that is now pending, whether new, asked again, or back from unsubscribed
  // or bounced. With `quiet` at 600, a repeat after 599 seconds gives no id and one after 600
  // does. Addresses differing in case alone share a row, which keeps its first spelling.
  Result<std::optional<std::int64_t>> AskToJoin(const Context& ctx, const std::string& email,
                                                std::chrono::seconds quiet) const override {
    std::int64_t id = 0;
    auto st =
        db_->QueryRow(ctx, kAskToJoin, {email, static_cast<std::int64_t>(quiet.count())}).Scan(&id);
    if (st) return std::optional<std::int64_t>(id);
    // The empty value covers both an address already confirmed and one asked too recently; the
    // caller cannot tell them apart from it.
    if (Outcome(st.error()) == interfaces::ErrNotFound()) return std::optional<std::int64_t>();
    return Fail(Outcome(st.error()));
  }

  Result<bool> SetToken(const Context& ctx, std::int64_t id, const std::string& token_hash,
                        std::chrono::seconds valid_for) const override {
    return Changed(db_->QueryRow(ctx, kSetToken,
                                 {id, token_hash, static_cast<std::int64_t>(valid_for.count())}));
  }

  // Looks without using the token up, so Confirm can still succeed afterwards, and can still give
  // false if the token expires in between.
  Result<bool> TokenValid(const Context& ctx, const std::string& token_hash) const override {
    bool valid = false;
    if (auto st = db_->QueryRow(ctx, kTokenValid, {token_hash}).Scan(&valid); !st) {
      return Fail(Outcome(st.error()));
    }
    return valid;
  }

  Result<bool> Confirm(const Context& ctx, const std::string& token_hash,
                       const std::string& how) const override {
    return Changed(db_->QueryRow(ctx, kConfirm, {token_hash, how}));
  }

  Result<std::optional<std::string>> StateOf(const Context& ctx, std::int64_t id) const override {
    std::string state;
    auto st = db_->QueryRow(ctx, kStateOf, {id}).Scan(&state);
    if (st) return std::optional<std::string>(std::move(state));
    if (Outcome(st.error()) == interfaces::ErrNotFound()) return std::optional<std::string>();
    return Fail(Outcome(st.error()));
  }

  Result<bool> Leave(const Context& ctx, std::int64_t id) const override {
    return Changed(db_->QueryRow(ctx, kLeave, {id}));
  }

  Status Bounce(const Context& ctx, std::int64_t id) const override {
    return Named(db_->Exec(ctx, kBounce, {id}));
  }

  Result<interfaces::SubscriberCounts> Counts(const Context& ctx) const override {
    auto rows = db_->Query(ctx, kCounts);
    if (!rows) return Fail(Outcome(rows.error()));
    interfaces::SubscriberCounts counts;
    while (rows->Next()) {
      std::string state;
      std::int64_t n = 0;
      if (auto st = rows->Scan(&state, &n); !st) return Fail(st.error());
      // GROUP BY gives no row for a state nobody is in, so that field keeps its initial value. A
      // state with another name is passed over.
      if (state == interfaces::kPending) counts.Pending = n;
      if (state == interfaces::kConfirmed) counts.Confirmed = n;
      if (state == interfaces::kUnsubscribed) counts.Unsubscribed = n;
      if (state == interfaces::kBounced) counts.Bounced = n;
    }
    return counts;
  }

  Result<interfaces::SubscriberPage> Find(const Context& ctx, const std::string& part,
                                          std::int64_t limit, std::int64_t offset) const override {
    interfaces::SubscriberPage page;
    auto items = platform::pg::ReadAll<Subscriber>(db_->Query(ctx, kFind, {part, limit, offset}),
                                                   [&](platform::pg::Rows& rows, Subscriber& s) {
                                                     // Total is rewritten with the same number for each
                                                     // row. An offset past the last match gives no rows,
                                                     // so Total then keeps its initial value although
                                                     // matches exist.
                                                     return ScanSubscriber(rows, s, &page.Total);
                                                   });
    if (!items) return Fail(Outcome(items.error()));
    page.Items = std::move(*items);
    return page;
  }

  Result<std::vector<Subscriber>> All(const Context& ctx) const override {
    return Named(platform::pg::ReadAll<Subscriber>(
        db_->Query(ctx, kAll),
        [](platform::pg::Rows& rows, Subscriber& s) { return ScanSubscriber(rows, s); }));
  }

  Result<bool> Remove(const Context& ctx, std::int64_t id) const override {
    return Changed(db_->QueryRow(ctx, kRemove, {id}));
  }

  Result<std::int64_t> Purge(const Context& ctx, std::chrono::seconds valid_for) const override {
    std::int64_t n = 0;
    // The same lifetime that SetToken is given belongs here, since it stands in for the expiry of
    // rows without a token.
    auto st = db_->QueryRow(ctx, kPurge, {static_cast<std::int64_t>(valid_for.count())}).Scan(&n);
    if (!st) return Fail(Outcome(st.error()));
    return n;
  }

 private:
  std::shared_ptr<platform::pg::DB> db_;
};

}  // namespace

std::shared_ptr<interfaces::SubscriberRepository> NewSubscriberRepository(
    std::shared_ptr<platform::pg::DB> db) {
  return std::make_shared<subscriberRepository>(std::move(db));
}

}  // namespace blog::repositories
