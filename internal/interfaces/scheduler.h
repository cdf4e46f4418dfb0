#pragma once
// Scheduled publishing on this instance: the background work that, every second, runs the
// scheduled switch (services/editor: PublishDue), which makes public the scheduled articles
// whose time has come. Every instance runs it; the switch's lock in PostgreSQL lets one at a
// time do the work, and its announcement empties every instance's page cache.
//
// Made once by the composition root, after the caches' coherence; lives until the process
// ends. Stop may be called from any thread.

namespace blog::interfaces {

class Scheduler {
 public:
  virtual ~Scheduler() = default;

  // The graceful stop's step: no switch starts any more; one in progress gets a second, then
  // it is cancelled (its transaction is rolled back, and the next switch on any instance
  // does its work). Idempotent; from the thread that runs the stop.
  virtual void Stop() = 0;
};

}  // namespace blog::interfaces
