#pragma once
// The newsletter as readers meet it (interfaces::Newsletter): signing up, confirming, leaving.
//
// Signing up is double opt-in: an address becomes pending and gets one confirmation mail
// through the outbox (sender.h), written in the sign-up's transaction; only the link of that
// mail makes it confirmed. The answer is the same whatever became of the address. Bounds: the
// hidden trap field (a filled one is answered as usual and does nothing); at most
// kSignUpsPerClient sign-ups an hour from one client address (remembered in memory for
// kClientsKept addresses, on this instance); at most one confirmation mail in
// kConfirmationQuiet to one address; addresses checked for syntax and length (address.h).
// Nothing else about the reader is stored (the address, its state, when it was confirmed and
// how).
//
// Leaving needs no login: the link of every announcement carries the subscriber's id signed
// with NEWSLETTER_SECRET (links.h), and works for ever.

#include <chrono>
#include <cstddef>
#include <memory>

#include "internal/interfaces/newsletter.h"
#include "internal/interfaces/service_provider.h"
#include "platform/error/error.h"

namespace blog::services::newsletter {

inline constexpr std::size_t kSignUpsPerClient = 5;
inline constexpr std::size_t kClientsKept = 10'000;
inline constexpr std::chrono::minutes kConfirmationQuiet{10};
// How a confirmed address was confirmed, as the table keeps it.
inline constexpr std::string_view kConfirmedByLink = "link";

// The newsletter over the provider's repositories and transactor, with PUBLIC_URL and
// NEWSLETTER_SECRET from its settings. `provider` must outlive it (the composition root owns
// both). Called once, at start-up, with NEWSLETTER=on.
std::shared_ptr<interfaces::Newsletter> Init(const interfaces::ServiceProvider& provider);

}  // namespace blog::services::newsletter
