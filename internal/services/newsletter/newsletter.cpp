/*
 * Answers the reader's side of the newsletter, checking input in memory first and going to the
 * database only with an address, token or code that passed. Join queues a confirmation row for the
 * outbox sender to mail; the token in that mail comes back to CanConfirm and Confirm, and the code
 * in an announcement's link to LeaveState and Leave. Database failures are returned as errors,
 * apart from the ordinary outcomes.
 */
#include "internal/services/newsletter/newsletter.h"

#include "internal/interfaces/env.h"
#include "internal/interfaces/outbox_repository.h"
#include "internal/interfaces/subscriber_repository.h"
#include "internal/interfaces/transactor.h"
#include "internal/services/newsletter/address.h"
#include "internal/services/newsletter/client_limits.h"
#include "internal/services/newsletter/links.h"
#include "platform/digest/sha256.h"

namespace blog::services::newsletter {

namespace {

using interfaces::Newsletter;
using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

class newsletter final : public Newsletter {
 public:
  explicit newsletter(const interfaces::ServiceProvider& provider)
      : provider_(provider),
        links_(provider.GetEnvService()->GetPublicURL(),
               provider.GetEnvService()->GetNewsletterSecret()),
        limits_(kSignUpsPerClient, std::chrono::hours(1), kClientsKept) {}

  Result<SignUp> Join(const Context& ctx, std::string_view email, std::string_view trap,
                      std::string_view client) override {
    // A robot that filled in the field readers never see is told what a reader is told.
    if (!trap.empty()) return SignUp::kAccepted;
    const auto address = NormalizedAddress(email);
    if (!address) return SignUp::kInvalidAddress;
    // Counted after the trap and the syntax check, so a mistyped address uses up none of the
    // client's kSignUpsPerClient.
    if (!limits_.Admit(std::string(client), ClientLimits::Clock::now())) return SignUp::kTooMany;
    auto st = provider_.GetTransactor()->InTransaction(ctx, [&](const Context& in) -> Status {
      auto asked = provider_.GetSubscriberRepository()->AskToJoin(
          in, *address, std::chrono::duration_cast<std::chrono::seconds>(kConfirmationQuiet));
      if (!asked) return Fail(asked.error());
      // No value means no confirmation is to be queued; the transaction still succeeds, and the
      // reader gets the same kAccepted.
      if (!*asked) return {};
      return provider_.GetOutboxRepository()->QueueConfirmation(in, **asked);
    });
    if (!st) return Fail(st.error());
    return SignUp::kAccepted;
  }

  Result<bool> CanConfirm(const Context& ctx, std::string_view token) const override {
    if (!IsToken(token)) return false;
    // The sender stores a token only as its SHA-256 in hex, so the one from the link must be
    // hashed the same way to be found.
    return provider_.GetSubscriberRepository()->TokenValid(ctx, platform::digest::SHA256Hex(token));
  }

  Result<bool> Confirm(const Context& ctx, std::string_view token) const override {
    if (!IsToken(token)) return false;
    return provider_.GetSubscriberRepository()->Confirm(ctx, platform::digest::SHA256Hex(token),
                                                        std::string(kConfirmedByLink));
  }

  Result<Leaving> LeaveState(const Context& ctx, std::string_view code) const override {
    const auto id = links_.LeaveID(code);
    if (!id) return Leaving::kBadLink;
    auto state = provider_.GetSubscriberRepository()->StateOf(ctx, *id);
    if (!state) return Fail(state.error());
    // A pending address counts as subscribed, so its owner can leave before ever confirming; no
    // state at all gives kGone.
    const bool subscribed =
        *state && (**state == interfaces::kConfirmed || **state == interfaces::kPending);
    return subscribed ? Leaving::kSubscribed : Leaving::kGone;
  }

  Result<Leaving> Leave(const Context& ctx, std::string_view code) const override {
    const auto id = links_.LeaveID(code);
    if (!id) return Leaving::kBadLink;
    auto left = provider_.GetSubscriberRepository()->Leave(ctx, *id);
    if (!left) return Fail(left.error());
    return *left ? Leaving::kSubscribed : Leaving::kGone;
  }

 private:
  const interfaces::ServiceProvider& provider_;
  // Must be built from the same settings as the sender's Links, whose LeaveURL makes the codes
  // that LeaveID reads here.
  const Links links_;
  ClientLimits limits_;
};

}  // namespace

std::shared_ptr<interfaces::Newsletter> Init(const interfaces::ServiceProvider& provider) {
  return std::make_shared<newsletter>(provider);
}

}  // namespace blog::services::newsletter
