#pragma once
// The one error handler of the application: every error of a request becomes the Russian
// not-found page (code 404) or the internal-error page (every other code). An internal error
// (code 500, or no code at all) with a text is first written to the log and mailed to
// ERRORS_EMAIL, when that is set; the mail is handed to the error-mail queue, which sends it in
// the background under its limits (internal/services/mailer/queue.h), so the page never waits
// for the mail server.
//
// Four outcomes of the database are not internal errors: a database too busy to take the
// request in time or that cannot be reached at all (interfaces::IsUnreachable) answers 503
// with "Retry-After" and the busy page; a database whose disk is full (IsDiskFull) answers 507
// with the Russian page that says so; and a request abandoned
// because its client went away (ErrCancelled) is neither logged nor mailed, since nobody is
// left to see its page. The unreachable and full database are reported to the incidents
// (interfaces::Incidents: a log line a second at most, one mail an episode) rather than once
// per request. A save whose commit was never confirmed (IsCommitUnconfirmed) is an internal
// error whose page tells the owner to check what was stored.

#include <memory>

#include "internal/interfaces/service_provider.h"
#include "platform/http/handler.h"

namespace blog::webapp {

// Seconds a client is asked to wait before it tries again after a 503.
inline constexpr int kRetryAfterSeconds = 5;

platform::http::ErrorHandler getErrorHandler(
    std::shared_ptr<const interfaces::ServiceProvider> provider);

}  // namespace blog::webapp
