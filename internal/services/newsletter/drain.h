#pragma once
// The outbox senders' one loop: claim a row, deliver it, note the outcome, all in one
// transaction per row, so that a row is marked exactly as far as it went and no two senders,
// on any instance, ever hold the same row. Internal to the newsletter.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "internal/interfaces/outbox_repository.h"
#include "internal/interfaces/service_provider.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::services::newsletter {

// What became of one claimed row, as its deliverer says.
struct Delivery {
  enum class Kind { kSent, kRetry, kFailed, kSkipped };
  Kind kind = Kind::kSent;
  std::string why{};    // kept with the row for the owner; never an address
  bool bounce = false;  // the subscriber's address was refused for good: it is mailed no more
  bool stop = false;    // the run ends after this row (the peer cannot take more now)
};

// The delay before attempt `attempts` + 1 after `attempts` failed ones: 1 min, 5 min, 15 min,
// 1 h, 3 h, 6 h, 12 h, 24 h; none after the eighth, when the row has failed for good (about
// two days of trying).
std::optional<std::chrono::seconds> RetryDelay(std::int64_t attempts);

// What a run did.
struct DrainReport {
  std::int64_t sent = 0, retried = 0, failed = 0, skipped = 0;
  std::string first_retry{};  // why the first retried row failed
};

// Delivers one row inside the transaction of `in`; an error (the database's, writing what
// follows from a sending) ends the run with the row rolled back.
using Deliver = std::function<platform::error::Result<Delivery>(const platform::async::Context& in,
                                                                const interfaces::OutboxItem&)>;

// Delivers due rows of `kinds`, one at a time, each in a transaction of its own: asks `more`
// (false: the run ends), claims the row that waited longest (none free: the run ends), hands it
// to `deliver` with the transaction's context (it may send it and write what follows from the
// sending), then notes the outcome and commits: sent; tried again after RetryDelay (or failed
// for good once the attempts are spent); failed; skipped; and the subscriber bounced when the
// delivery says so. Errors: the database's, which end the run (the row in hand rolled back, to
// be claimed again).
platform::error::Result<DrainReport> Drain(const interfaces::ServiceProvider& provider,
                                           const platform::async::Context& ctx,
                                           std::span<const interfaces::OutboxKind> kinds,
                                           const std::function<bool()>& more,
                                           const Deliver& deliver);

}  // namespace blog::services::newsletter
