#include "cmd/app/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/log/log.h"

namespace blog::app {

namespace {

sigset_t Watched() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

std::string_view NameOf(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    default:
      return "SIGHUP";
  }
}

// The next SIGTERM or SIGINT; SIGHUPs before it are logged and ignored.
int NextStopSignal() {
  const sigset_t set = Watched();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (signal != SIGHUP) return signal;
    platform::log::Print(
        "SIGHUP received and ignored: the settings are read once at start; restart the server "
        "to apply changes");
  }
}

[[noreturn]] void EndWith(int signal) {
  // The signal's own default action, so that the exit status says what ended the process.
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the default action of both signals ends the process
}

}  // namespace

StopSignals::StopSignals() {
  const sigset_t set = Watched();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string_view StopSignals::WaitForStop() {
  return NameOf(NextStopSignal());
}

void StopSignals::EndAtOnceOnNext() {
  std::thread([] { EndWith(NextStopSignal()); }).detach();
}

}  // namespace blog::app
