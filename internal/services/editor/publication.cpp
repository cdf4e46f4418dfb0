/*
 * Hands the articles published for the first time to the announcements with the caller's own
 * transaction context, so what is queued there belongs to that transaction.
 */
#include "internal/services/editor/publication.h"

#include "internal/services/announce/announce.h"

namespace blog::services::editor {

platform::error::Status OnFirstPublication(const interfaces::ServiceProvider& provider,
                                           const platform::async::Context& in,
                                           std::span<const std::int64_t> article_ids) {
  return announce::QueueFirstPublication(provider, in, article_ids);
}

}  // namespace blog::services::editor
