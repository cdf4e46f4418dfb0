#pragma once
// The HTTP application of the blog, assembled from the service provider: static files,
// cross-origin handling, failure recovery and the token check in front of everything, one
// Basic-authentication guard for the metrics page and the administration, then the routes.
// Called once by main on the main thread, before serving.

#include <memory>

#include "internal/interfaces/service_provider.h"
#include "platform/error/error.h"
#include "platform/http/app.h"

namespace blog::webapp {

// Builds the application; loads every template now (a load failure is logged and start-up
// goes on). The error is always empty: every step either succeeds or cannot fail.
platform::error::Result<std::unique_ptr<platform::http::App>> Init(
    std::shared_ptr<const interfaces::ServiceProvider> provider);

}  // namespace blog::webapp
