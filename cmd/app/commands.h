#pragma once
// The commands beside the server: `app -config PATH <words...>` runs one of them with the
// same settings and database instead of serving, prints what it does (progress on a terminal,
// then a summary) and gives the exit status.
//
//   media refresh [--dry-run]    pictures and articles brought up to the current processing
//                                (internal/services/refresh)
//
// On the main thread, after the provider is made.

#include <span>
#include <string>

#include "internal/interfaces/service_provider.h"

namespace blog::app {

// Runs the command `words` names: 0 when it did all it had to, 1 when something failed (each
// failure printed on standard error), 2 for words that name no command (with the usage).
int RunCommand(const interfaces::ServiceProvider& provider, std::span<const std::string> words);

}  // namespace blog::app
