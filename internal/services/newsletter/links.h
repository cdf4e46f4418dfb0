#pragma once
// The links the newsletter's mail carries, made from the site's public origin. None holds an
// address: the confirmation link carries a random token (the table keeps only its SHA-256),
// the leaving link the subscriber's id signed with NEWSLETTER_SECRET, so that only this site
// makes one and each works for its subscriber alone, for ever (mail stays in mailboxes). Internal
// to the newsletter. Read-only after construction; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace blog::services::newsletter {

// A new confirmation token (128 random bits as 32 hex digits), and whether a text is one.
std::string NewToken();
bool IsToken(std::string_view text);

class Links {
 public:
  // `origin`: the site's public origin without a final "/" (PUBLIC_URL); `secret`: the key.
  Links(std::string origin, std::string secret)
      : origin_(std::move(origin)), secret_(std::move(secret)) {}

  const std::string& Origin() const { return origin_; }
  // origin + "/subscribe/confirm/" + token.
  std::string ConfirmURL(std::string_view token) const;
  // The leaving code of subscriber `id`: the id, "-", and 32 hex digits of HMAC-SHA256 under the
  // secret ("1234-9f86d081884c7d659a2feaa0c55ad015").
  std::string LeaveCode(std::int64_t id) const;
  // origin + "/unsubscribe/" + LeaveCode(id).
  std::string LeaveURL(std::int64_t id) const;
  // The subscriber whose code `code` is; none for any other text (compared in constant time).
  std::optional<std::int64_t> LeaveID(std::string_view code) const;

 private:
  std::string origin_;
  std::string secret_;
};

}  // namespace blog::services::newsletter
