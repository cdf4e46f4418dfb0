#pragma once
// The composition root: Init creates every long-lived service once, in the
// fixed start-up order, and the provider hands them out through the getters of
// interfaces::ServiceProvider. The concrete record stays private to this module.

#include <memory>

#include "internal/interfaces/service_provider.h"
#include "platform/error/error.h"

namespace blog::service_provider {

// Builds the provider: configuration, page cache (and the access log), mail sender, database,
// repositories, the database service, the caches' coherence (its listener), the body
// pipeline (its workers), the subscribers and the outbox with the newsletter, scheduled
// publishing and the outbox's senders (their workers). Stops
// at the first error and returns it unchanged; on error no provider is returned.
// The configuration reads the command line handed to services::env::SetCommandLine.
platform::error::Result<std::shared_ptr<const interfaces::ServiceProvider>> Init();

}  // namespace blog::service_provider
