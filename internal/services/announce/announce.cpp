/*
 * Records announcement choices and queues announcements through the outbox repository in the
 * caller's context, both behind one settings check that turns them into successful no-ops.
 */
#include "internal/services/announce/announce.h"

#include "internal/interfaces/outbox_repository.h"
#include "internal/services/env/checks.h"

namespace blog::services::announce {

bool Announces(const interfaces::Env& env) {
  // Tests the parsed list, so a setting that yields no items counts as no webhooks.
  return env.GetNewsletter() == "on" || !env::checks::Items(env.GetWebhookURLs()).empty();
}

platform::error::Status ChooseAnnouncement(const interfaces::ServiceProvider& provider,
                                           const platform::async::Context& in,
                                           std::int64_t article_id, bool announce) {
  // The choice is dropped here, even a refusal, so none is on record if announcing is switched on
  // later.
  if (!Announces(*provider.GetEnvService())) return {};
  return provider.GetOutboxRepository()->Choose(in, article_id, announce);
}

platform::error::Status QueueFirstPublication(const interfaces::ServiceProvider& provider,
                                              const platform::async::Context& in,
                                              std::span<const std::int64_t> article_ids) {
  const interfaces::Env& env = *provider.GetEnvService();
  if (!Announces(env)) return {};
  const std::vector<std::string> targets = env::checks::Items(env.GetWebhookURLs());
  // With the newsletter off and one webhook, this passes one target and false; an empty list with
  // false cannot get past the check above.
  return provider.GetOutboxRepository()->Announce(in, article_ids, targets,
                                                  env.GetNewsletter() == "on");
}

}  // namespace blog::services::announce
