#pragma once
// An article's announcement: when it first becomes public, a mail to every confirmed
// subscriber (NEWSLETTER=on) and a call of every webhook (WEBHOOK_URLS), written as outbox
// rows inside the very transaction that makes it public, so that they exist if and only if
// the publication committed, once per recipient and article. The owner decides per article
// beforehand (the editor's "Разослать подписчикам", ticked unless unticked; an import's own
// choice); later saves never announce again.
//
// Functions of the provider's services; any thread; each statement in the context given.

#include <cstdint>
#include <span>

#include "internal/interfaces/env.h"
#include "internal/interfaces/service_provider.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::services::announce {

// Whether this site announces first publications at all: NEWSLETTER=on or WEBHOOK_URLS set.
bool Announces(const interfaces::Env& env);

// In a write's transaction, for an article not public yet: whether its first publication is to
// be announced (kept with the article until then; nothing changes for an article that was
// public before). No statement when the site announces nothing. Errors: the repository's.
//
// For an import: call it with the owner's choice for each article it writes, inside the
// import's transaction and before what makes the article public (an article stored without
// a choice is announced, as a new one in the editor is).
platform::error::Status ChooseAnnouncement(const interfaces::ServiceProvider& provider,
                                           const platform::async::Context& in,
                                           std::int64_t article_id, bool announce);

// In the transaction that makes `article_ids` public for the first time: the outbox rows of
// their announcements (for those the owner wants announced). No statement when the site
// announces nothing. Errors: the repository's, which fail the publication.
platform::error::Status QueueFirstPublication(const interfaces::ServiceProvider& provider,
                                              const platform::async::Context& in,
                                              std::span<const std::int64_t> article_ids);

}  // namespace blog::services::announce
