#pragma once
// The health checks a supervisor or a load balancer asks, outside every guard, cache and log:
//
//   /healthz  200 "ok" while the process serves; touches nothing else.
//   /readyz   200 "ok" while a pooled database connection answers within a second
//             (interfaces::Database::Ready); 503 "database not answering" otherwise, and
//             503 "stopping" from the first moment of a graceful stop, so that a balancer
//             sends nothing new while the requests in flight finish.
//
// Both answer GET and HEAD as plain text with "Cache-Control: no-store".

#include <memory>
#include <string_view>

#include "internal/interfaces/database.h"
#include "platform/http/app.h"
#include "platform/http/handler.h"

namespace blog::webapp {

inline constexpr std::string_view kHealthzPath = "/healthz";
inline constexpr std::string_view kReadyzPath = "/readyz";

platform::http::Handler HealthzHandler();

// `app` is the application the handler is registered in (it must outlive the handler);
// `database` the service whose readiness counts.
platform::http::Handler ReadyzHandler(const platform::http::App& app,
                                      std::shared_ptr<interfaces::Database> database);

}  // namespace blog::webapp
