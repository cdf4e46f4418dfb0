#pragma once
// The webhook call of an article's first publication: a JSON object
//   {"event":"article.published","delivery":ROW,"id":ARTICLE,"title":…,"url":…,"preview":…,
//    "cover":…|null,"published_at":"RFC 3339"}
// POSTed with the header X-Quorvale-Signature: "sha256=" and the hex HMAC-SHA256 of the body
// under WEBHOOK_SECRET, so that a receiver knows the call is this site's, and
// X-Quorvale-Delivery: the outbox row, the same for every attempt, so that a receiver can tell
// a call sent again (after a crash between its answer and our note of it) from a new one.
// Internal to the newsletter. Pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/models/article.h"

namespace blog::services::newsletter {

inline constexpr std::string_view kSignatureHeader = "X-Quorvale-Signature";
inline constexpr std::string_view kDeliveryHeader = "X-Quorvale-Delivery";
inline constexpr std::string_view kEventHeader = "X-Quorvale-Event";
inline constexpr std::string_view kPublishedEvent = "article.published";

// The body of outbox row `row`'s call for `article`, its addresses under `origin`.
std::string PublicationJSON(std::string_view origin, const models::ArticlePreview& article,
                            std::int64_t row);

// The signature header's value for `body`: "sha256=" and 64 hex digits.
std::string Signature(std::string_view secret, std::string_view body);

}  // namespace blog::services::newsletter
