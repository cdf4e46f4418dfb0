#pragma once
// The newsletter as readers meet it: signing up with double opt-in, confirming by the link of
// the confirmation mail, leaving by the link of every announcement (see
// internal/services/newsletter). Made once by the composition root when NEWSLETTER=on (null
// otherwise) and never changed; any thread may call any operation at any time.
//
// Tokens and codes come from links that anyone may forge or guess at: a malformed one is no
// error but an answer (false, kBadLink). Errors are the database's, as the repositories give
// them.

#include <string_view>

#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::interfaces {

class Newsletter {
 public:
  virtual ~Newsletter() = default;

  enum class SignUp {
    // Whatever became of it (a new address, one asked for a moment ago, a confirmed one, a
    // filled trap field): the reader is told the same, so that nobody learns who subscribed.
    kAccepted,
    kInvalidAddress,  // not an address, or longer than 254 characters
    kTooMany,         // this client has signed up too often within the hour
  };
  // A sign-up from the form: `email` as typed, `trap` the hidden field only robots fill in,
  // `client` the reader's address (one client signs up a few times an hour at most). A new or
  // returning address becomes pending and gets one confirmation mail (through the outbox, in
  // the same transaction), an address at most one such mail in 10 minutes.
  virtual platform::error::Result<SignUp> Join(const platform::async::Context& ctx,
                                               std::string_view email, std::string_view trap,
                                               std::string_view client) = 0;

  // Whether the confirmation link's `token` confirms a pending subscription now.
  virtual platform::error::Result<bool> CanConfirm(const platform::async::Context& ctx,
                                                   std::string_view token) const = 0;
  // Confirms it; false when the token confirms nothing (unknown, used, or older than 48 h).
  virtual platform::error::Result<bool> Confirm(const platform::async::Context& ctx,
                                                std::string_view token) const = 0;

  enum class Leaving {
    kBadLink,     // the code is not one this site signed
    kSubscribed,  // the subscriber may leave (or just did)
    kGone,        // it left before, bounced, or was removed
  };
  // What the leaving link's `code` (a signed subscriber id) leads to; nothing changes.
  virtual platform::error::Result<Leaving> LeaveState(const platform::async::Context& ctx,
                                                      std::string_view code) const = 0;
  // The subscriber of `code` leaves at once: kSubscribed when it was subscribed until now.
  virtual platform::error::Result<Leaving> Leave(const platform::async::Context& ctx,
                                                 std::string_view code) const = 0;
};

}  // namespace blog::interfaces
