#pragma once
// Internal to the editor: what follows an article's first publication.

#include <cstdint>
#include <span>

#include "internal/interfaces/service_provider.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::services::editor {

// Called once for each article, with `in`, inside the very transaction that makes it public
// for the first time: a save that publishes it for a time already come, or the scheduled
// switch once its time has come. Work written here (a row for a mail to the subscribers, say)
// commits with the publication or not at all, and never happens twice for one article, since
// an article's first publication is recorded in that same transaction (first_public_at).
// Errors fail the whole write. What follows: the articles' announcements (announce.h).
platform::error::Status OnFirstPublication(const interfaces::ServiceProvider& provider,
                                           const platform::async::Context& in,
                                           std::span<const std::int64_t> article_ids);

}  // namespace blog::services::editor
