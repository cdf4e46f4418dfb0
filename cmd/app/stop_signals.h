#pragma once
// The signals that stop the server, taken on threads of our choosing.
//
//   StopSignals signals;                     // first thing in main, before any thread starts
//   ...start serving...
//   std::string_view name = signals.WaitForStop();   // "SIGTERM" or "SIGINT"
//   signals.EndAtOnceOnNext();               // a second signal ends the process at once
//   ...graceful stop...

#include <string_view>

namespace blog::app {

class StopSignals {
 public:
  // Blocks SIGTERM, SIGINT and SIGHUP in the calling thread, and so in every thread it starts
  // later: they are then taken only by the waits below, never delivered to a thread in the
  // middle of its work. Call on the main thread before any other thread exists.
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Blocks until SIGTERM or SIGINT arrives and returns its name. A SIGHUP meanwhile is logged
  // and ignored (the settings are read once at start).
  std::string_view WaitForStop();

  // From now on a thread of its own takes the signals: a second SIGTERM or SIGINT ends the
  // process at once, with that signal's default action; SIGHUP is still logged and ignored.
  void EndAtOnceOnNext();
};

}  // namespace blog::app
