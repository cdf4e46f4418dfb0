#pragma once
// The commands beside the server: `app -config PATH <words...>` runs one of them with the
// same settings and database instead of serving, prints what it does (progress on a terminal,
// then a summary) and gives the exit status.
//
//   import wordpress FILE.xml [--media DIR] [--dry-run] [--announce]
//   import markdown DIR [--dry-run] [--announce]
//   import archive FILE.tar.gz [--dry-run]
//   export FILE.tar.gz
//   media refresh [--dry-run]    pictures and articles brought up to the current processing
//                                (internal/services/refresh)
//
// On the main thread, after the provider is made.

#include <span>
#include <string>

#include "internal/interfaces/service_provider.h"

namespace blog::app {

// Whether `words` start with a command's name ("import", "export", "media"): the command
// line asks for a command, not the server. Other words after the flags are ignored, as they
// always were.
bool IsCommand(std::span<const std::string> words);

// Runs the command `words` name: 0 when it did all it had to, 1 when it failed (one line on
// standard error saying why; an import changed nothing; media refresh prints each failure),
// 2 for words that name no command (with the usage).
int RunCommand(const interfaces::ServiceProvider& provider, std::span<const std::string> words);

}  // namespace blog::app
