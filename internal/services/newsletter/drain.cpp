/*
 * Runs the outbox loop and turns each delivery's outcome into a database mark. Drain opens a
 * transaction per row, claims the row, calls the deliverer and passes the result to Note, which
 * writes through the same context. Two flags carry the loop's state out of the transaction's
 * lambda: whether a row was claimed and whether to go on.
 */
#include "internal/services/newsletter/drain.h"

#include <array>

#include "internal/interfaces/subscriber_repository.h"
#include "internal/interfaces/transactor.h"

namespace blog::services::newsletter {

using platform::async::Context;
using platform::error::Fail;
using platform::error::Status;

std::optional<std::chrono::seconds> RetryDelay(std::int64_t attempts) {
  static constexpr std::array<std::chrono::seconds, 8> kDelays = {
      std::chrono::minutes(1), std::chrono::minutes(5), std::chrono::minutes(15),
      std::chrono::hours(1),   std::chrono::hours(3),   std::chrono::hours(6),
      std::chrono::hours(12),  std::chrono::hours(24)};
  // The count is the index: 0 gives 1 minute, 7 gives 24 hours, and 8 gives none.
  if (attempts < 0 || attempts >= static_cast<std::int64_t>(kDelays.size())) return std::nullopt;
  return kDelays[static_cast<std::size_t>(attempts)];
}

namespace {

// Notes `delivery` of `item` in the transaction of `in`; counts it in `report`.
Status Note(const interfaces::ServiceProvider& provider, const Context& in,
            const interfaces::OutboxItem& item, const Delivery& delivery, DrainReport& report) {
  const auto& outbox = *provider.GetOutboxRepository();
  // Independent of the kind, and written first: if it fails, the row is neither marked nor
  // counted.
  if (delivery.bounce) {
    if (auto st = provider.GetSubscriberRepository()->Bounce(in, item.SubscriberID); !st) {
      return st;
    }
  }
  switch (delivery.kind) {
    case Delivery::Kind::kSent:
      ++report.sent;
      return outbox.MarkSent(in, item.ID);
    case Delivery::Kind::kRetry:
      // No delay left means the retry turns into a final failure and is counted as one.
      if (auto after = RetryDelay(item.Attempts)) {
        ++report.retried;
        if (report.first_retry.empty()) report.first_retry = delivery.why;
        return outbox.MarkRetry(in, item.ID, *after, delivery.why);
      }
      ++report.failed;
      return outbox.MarkFailed(in, item.ID, delivery.why);
    case Delivery::Kind::kFailed:
      ++report.failed;
      return outbox.MarkFailed(in, item.ID, delivery.why);
    case Delivery::Kind::kSkipped:
      ++report.skipped;
      return outbox.MarkSkipped(in, item.ID, delivery.why);
  }
  return {};
}

}  // namespace

platform::error::Result<DrainReport> Drain(const interfaces::ServiceProvider& provider,
                                           const Context& ctx,
                                           std::span<const interfaces::OutboxKind> kinds,
                                           const std::function<bool()>& more,
                                           const Deliver& deliver) {
  DrainReport report;
  bool go_on = true;
  while (go_on && more()) {
    bool claimed = false;
    auto st = provider.GetTransactor()->InTransaction(ctx, [&](const Context& in) -> Status {
      auto item = provider.GetOutboxRepository()->Claim(in, kinds);
      if (!item) return Fail(item.error());
      // A successful claim may still hold no row; claimed then stays false, which ends the loop
      // without an error.
      if (!*item) return {};
      claimed = true;
      auto delivery = deliver(in, **item);
      if (!delivery) return Fail(delivery.error());
      // Read before the noting, so a row that asks to stop is still marked before the loop ends.
      go_on = !delivery->stop;
      return Note(provider, in, **item, *delivery, report);
    });
    if (!st) return Fail(st.error());
    go_on = go_on && claimed;
  }
  return report;
}

}  // namespace blog::services::newsletter
