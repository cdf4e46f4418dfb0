#pragma once
// The subscriber repository: the only code that reads and writes the subscriber table, the
// readers who asked for new articles by mail. A subscriber is an address and its state, and
// nothing else about the reader: "pending" until the link of its confirmation mail is
// followed (the link's token kept as its SHA-256 only), then "confirmed" (with when and how);
// "unsubscribed" once the reader left, "bounced" once the mail server refused the address for
// good. Addresses are compared without regard to letter case.
//
// Every operation takes the request context first (a context bound to a transaction runs it
// inside, see transactor.h) and runs exactly one statement. Errors of the database client
// come back as repositories/outcome names them (ErrUnavailable(), ErrCancelled(), an
// unreachable database). Any thread may call any operation at any time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/context.h"
#include "platform/error/error.h"
#include "platform/time/time.h"

namespace blog::interfaces {

// The states, as the table writes them.
inline constexpr std::string_view kPending = "pending";
inline constexpr std::string_view kConfirmed = "confirmed";
inline constexpr std::string_view kUnsubscribed = "unsubscribed";
inline constexpr std::string_view kBounced = "bounced";

struct Subscriber {
  std::int64_t ID = 0;
  std::string Email;
  std::string State;
  std::optional<platform::time::Time> ConfirmedAt;
  std::string ConfirmedHow;  // how the address was confirmed; empty while it was not
};

struct SubscriberCounts {
  std::int64_t Pending = 0, Confirmed = 0, Unsubscribed = 0, Bounced = 0;
};

// A page of subscribers and how many match in all.
struct SubscriberPage {
  std::vector<Subscriber> Items;
  std::int64_t Total = 0;
};

class SubscriberRepository {
 public:
  virtual ~SubscriberRepository() = default;

  // A reader asks to join with `email`: a new address is stored as pending; one that is
  // pending, unsubscribed or bounced becomes pending again, unless a confirmation mail was
  // asked for it less than `quiet` ago. Returns the subscriber's id when a confirmation mail
  // is due now (and notes the time of asking), none otherwise: a confirmed address, or one
  // asked for too recently, changes nothing.
  virtual platform::error::Result<std::optional<std::int64_t>> AskToJoin(
      const platform::async::Context& ctx, const std::string& email,
      std::chrono::seconds quiet) const = 0;
  // Gives the pending subscriber `id` the confirmation token whose SHA-256 (hex) is
  // `token_hash`, valid for `valid_for` from now (replacing an earlier one). A subscriber that
  // is no longer pending gets none; false then.
  virtual platform::error::Result<bool> SetToken(const platform::async::Context& ctx,
                                                 std::int64_t id, const std::string& token_hash,
                                                 std::chrono::seconds valid_for) const = 0;
  // Whether a pending subscriber holds the token of this hash, still valid.
  virtual platform::error::Result<bool> TokenValid(const platform::async::Context& ctx,
                                                   const std::string& token_hash) const = 0;
  // Confirms the pending subscriber that holds the valid token of this hash, noting now and
  // `how`, and ends the token; false when there is none.
  virtual platform::error::Result<bool> Confirm(const platform::async::Context& ctx,
                                                const std::string& token_hash,
                                                const std::string& how) const = 0;
  // The state of subscriber `id`, none when there is no such subscriber.
  virtual platform::error::Result<std::optional<std::string>> StateOf(
      const platform::async::Context& ctx, std::int64_t id) const = 0;
  // Subscriber `id`, pending or confirmed, leaves (becomes unsubscribed, its token ended);
  // false when there was nothing to leave (no such subscriber, or it left or bounced before).
  virtual platform::error::Result<bool> Leave(const platform::async::Context& ctx,
                                              std::int64_t id) const = 0;
  // The mail server refused subscriber `id`'s address for good: it is mailed no more.
  virtual platform::error::Status Bounce(const platform::async::Context& ctx,
                                         std::int64_t id) const = 0;

  // The owner's view. How many subscribers are in each state.
  virtual platform::error::Result<SubscriberCounts> Counts(
      const platform::async::Context& ctx) const = 0;
  // The subscribers whose address holds `part` (letter case ignored; empty: all), newest
  // first, `limit` of them from the `offset`th on, and how many match.
  virtual platform::error::Result<SubscriberPage> Find(const platform::async::Context& ctx,
                                                       const std::string& part, std::int64_t limit,
                                                       std::int64_t offset) const = 0;
  // Every subscriber, oldest first (the export).
  virtual platform::error::Result<std::vector<Subscriber>> All(
      const platform::async::Context& ctx) const = 0;
  // Removes subscriber `id` and, with it, its rows in the outbox; false when there was none.
  virtual platform::error::Result<bool> Remove(const platform::async::Context& ctx,
                                               std::int64_t id) const = 0;
  // Removes the pending subscribers that can no longer confirm: their token ran out (or, with
  // none given yet, `valid_for` has passed since they asked). Returns how many.
  virtual platform::error::Result<std::int64_t> Purge(const platform::async::Context& ctx,
                                                      std::chrono::seconds valid_for) const = 0;
};

}  // namespace blog::interfaces
