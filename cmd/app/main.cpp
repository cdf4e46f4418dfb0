// The entry point: build the provider, assemble the application, serve until SIGTERM or
// SIGINT, then stop gracefully; or, when the command line names a command after its flags,
// run that command instead (commands.h).
// Every start-up failure is one fatal log line and exit status 1; a successful start prints
// nothing; a graceful stop logs one line and exits with status 0.

#include <malloc.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd/app/commands.h"
#include "cmd/app/stop_signals.h"
#include "internal/interfaces/access_log.h"
#include "internal/interfaces/cache_sync.h"
#include "internal/interfaces/database.h"
#include "internal/interfaces/env.h"
#include "internal/interfaces/mail_queue.h"
#include "internal/interfaces/outbox_sender.h"
#include "internal/interfaces/scheduler.h"
#include "internal/interfaces/service_provider.h"
#include "internal/service_provider/service_provider.h"
#include "internal/services/env/env.h"
#include "internal/webapp/webapp.h"
#include "platform/log/log.h"

namespace {

// How long the stop lets the log write its last lines.
constexpr std::chrono::seconds kLastLinesWait{1};

// Background services stop: the work that runs beside the requests gets its chance to finish,
// in the reverse order of its start, each stopped from here, never from its own thread.
// The outbox's senders (started last) finish the message in hand (up to its SMTP or HTTP
// limit) and close their connections; scheduled publishing lets a switch in progress finish;
// the cache listener
// closes its connection; the error-mail queue drains what the
// last requests posted (up to its own limit); the database closes its pool (the readiness
// worker first); the access log writes the last requests' lines.
void StopBackgroundServices(const blog::interfaces::ServiceProvider& provider) {
  if (const auto& sender = provider.GetOutboxSender()) sender->Stop();
  provider.GetSchedulerService()->Stop();
  provider.GetCacheSyncService()->Stop();
  provider.GetMailQueueService()->Stop(blog::interfaces::MailQueue::kStopLimit);
  provider.GetDatabaseService()->Close();
  if (const auto& log = provider.GetAccessLogService()) log->Stop();
}

std::string StopLine(std::string_view signal, const platform::http::App::ShutdownReport& report,
                     std::int64_t drain_seconds) {
  std::string line = "stopped on " + std::string(signal) + ": ";
  if (report.cut_off == 0) return line + "every request in flight was answered";
  return line + std::to_string(report.cut_off) + " connection(s) cut off at the " +
         std::to_string(drain_seconds) + " s drain limit";
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that no thread but ours ever takes these signals.
  blog::app::StopSignals signals;
  // A reader of standard output or error that went away (`app | tee log`, tee gone) makes the
  // write fail with EPIPE, handled where it happens, instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  // Blocks of 256 KiB and more (request bodies, mostly) are mapped on their own and given back
  // to the system when freed. Left to itself, glibc raises this threshold after the first such
  // free, and a burst of large bodies then stays in the heap for good.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  blog::services::env::SetCommandLine(argc, argv);

  // 1. The provider: configuration, cache, mail sender, database, repositories.
  auto provider = blog::service_provider::Init();
  if (!provider) platform::log::Fatal(provider.error().Text());
  // A command instead of the server: its own output and exit status; a stop signal ends it
  // at once (an import is one transaction, so it leaves nothing half done; every command may
  // simply be run again).
  if (const auto words = blog::services::env::CommandWords(); blog::app::IsCommand(words)) {
    signals.EndAtOnceOnNext();
    const int status = blog::app::RunCommand(**provider, words);
    StopBackgroundServices(**provider);
    std::fflush(stdout);
    std::_Exit(status);
  }
  const blog::interfaces::Env& env = *(*provider)->GetEnvService();
  // Every setting was read and checked with the rest of the configuration, before anything
  // touched the network (internal/services/env).
  const std::int64_t drain_seconds = env.GetHTTPDrainSeconds();

  // 2. The HTTP application: middleware, templates, routes.
  auto app = blog::webapp::Init(*provider);
  if (!app) platform::log::Fatal(app.error().Text());

  // 3. Listen on every IPv4 interface (or on APP_HOST); the server runs on its own threads.
  auto served = (*app)->Start(env.GetAppHost() + ":" + env.GetAppPort());
  if (!served) platform::log::Fatal(served.error().Text());

  // 4. Serve until asked to stop; a second signal from then on ends the process at once.
  const std::string_view signal = signals.WaitForStop();
  signals.EndAtOnceOnNext();

  // 5. The stop: no new connections, idle ones closed, requests in flight finished within the
  //    drain limit; then the background services; then one line.
  const auto report = (*app)->Shutdown(std::chrono::seconds(drain_seconds));
  StopBackgroundServices(**provider);
  platform::log::Print(StopLine(signal, report, drain_seconds));
  // A stalled reader of the log may keep the last lines: the stop does not wait for it.
  platform::log::Flush(kLastLinesWait);
  // Everything that holds outside state is closed by now. The objects themselves are left to
  // the process's end: tearing them down could only add ways to fail after a clean stop (a
  // request cut off at the drain limit may still be suspended in the server).
  std::_Exit(0);
}
