#pragma once
// Scheduled publishing on this instance (interfaces::Scheduler): a platform::async::Worker of
// its own runs the scheduled switch (services/editor: PublishDue) one period after another,
// never two at once, with the switch's statements suspending the worker's coroutine.
//
// Log lines (none while nothing is due):
//   scheduled publishing: "TITLE" is public now (/article/URL)   for each article it switched
//   scheduled publishing: failed: ERROR     the first failure of a run of failures; the next
//                                           success ends the run
// A database that cannot be reached, or whose disk is full, is reported to the incidents
// (interfaces::Incidents) instead, like every request's meeting with it; a busy pool and a
// switch cancelled by the stop are no failure (the next switch does the work).

#include <chrono>
#include <memory>

#include "internal/interfaces/scheduler.h"
#include "internal/interfaces/service_provider.h"
#include "platform/error/error.h"

namespace blog::services::schedule {

struct Options {
  // How often a switch is queued (the first one period after the start); while one runs, at
  // most one more waits.
  std::chrono::milliseconds every{1000};
  // How long Stop lets a switch in progress finish (a switch takes milliseconds; one that
  // waits on a database that does not answer is cancelled and done later).
  std::chrono::milliseconds stop_limit{1000};
};

// Starts the worker. `provider` must outlive the scheduler (the composition root owns both).
// Error: the worker's, when the system refuses a thread. Called once, at start-up.
platform::error::Result<std::shared_ptr<interfaces::Scheduler>> Init(
    const interfaces::ServiceProvider& provider, Options options = {});

}  // namespace blog::services::schedule
