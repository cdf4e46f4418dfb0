/*
 * Turns the counters and gauges the running services keep into one text page per scrape, and
 * decides for a request whether it gets that text or the wrapped page. PrometheusOr checks the
 * method and the "Accept" header, then calls PrometheusText, which passes one Exposition through
 * the section helpers in turn and takes the finished text out at the end. The helpers keep no
 * state of their own: they read a service's figures at the moment of the scrape and append them to
 * the shared Exposition, where a family has to be opened before its samples.
 */
#include "internal/webapp/prometheus.h"

#include "internal/interfaces/access_log.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/cache_sync.h"
#include "internal/interfaces/database.h"
#include "internal/interfaces/mail_queue.h"
#include "internal/interfaces/search.h"
#include "platform/http/ctx.h"
#include "platform/log/log.h"
#include "platform/metrics/process.h"

namespace blog::webapp {

namespace {

using platform::metrics::Exposition;
using Type = Exposition::Type;

// Opens a family and writes its single sample without labels. Value takes no name, so the sample
// belongs to the family opened just before it, and the two calls must stay together in this order.
// The value travels as a double, which holds whole numbers exactly up to 2^53; larger counts would
// be rounded.
void One(Exposition& out, std::string_view name, Type type, std::string_view help, double value) {
  out.Family(name, type, help);
  out.Value(value);
}

void Requests(Exposition& out, const platform::metrics::RequestMetrics& requests) {
  using platform::metrics::RequestMetrics;
  // Both families below are written from this one snapshot, so they list the same routes even
  // while other requests are being counted.
  const auto routes = requests.Snapshot();
  // Counter names are passed here without the "_total" under which the header lists them.
  out.Family("quorvale_http_requests", Type::kCounter,
             "Requests answered, by route pattern and status class.");
  // A route with the counts 7, 0, 1, 0, 0, 0 gets five samples, the zeros included, and no sixth;
  // with 2 in the last place it gets six.
  for (const auto& r : routes) {
    for (std::size_t c = 0; c < r.by_class.size(); ++c) {
      // The five classes always (a counter that appears late breaks rates), "other" when seen.
      if (c == 5 && r.by_class[c] == 0) continue;
      out.Value(static_cast<double>(r.by_class[c]),
                {{"route", r.name}, {"status", RequestMetrics::ClassName(c)}});
    }
  }
  out.Family("quorvale_http_request_duration_seconds", Type::kHistogram,
             "Time from a request's first byte read to its answer's last byte written.");
  // A second pass over the routes, because the text formats want the samples of a family in one
  // block; a single loop writing both would mix the two families.
  for (const auto& r : routes) {
    const Exposition::Label labels[] = {{"route", r.name}};
    // The bounds are one constant for all routes, so the buckets of different routes can be added
    // up in a query.
    out.Histogram(RequestMetrics::kBounds, r.buckets, r.seconds, labels);
  }
}

// A figure that only accumulates is declared a counter and one that can fall again a gauge; rate
// queries read a drop in a counter as a restart, so a wrong type gives wrong graphs. The budget is
// a gauge too, which lets a query divide the bytes held by it.
void Cache(Exposition& out, const interfaces::Cache& cache) {
  const auto s = cache.GetStats();
  One(out, "quorvale_page_cache_hits", Type::kCounter, "Page cache lookups that found a page.",
      static_cast<double>(s.hits));
  One(out, "quorvale_page_cache_misses", Type::kCounter,
      "Page cache lookups that found none, so the page was built.", static_cast<double>(s.misses));
  One(out, "quorvale_page_cache_flushes", Type::kCounter, "Times the page cache was emptied.",
      static_cast<double>(s.flushes));
  One(out, "quorvale_page_cache_partial_flushes", Type::kCounter,
      "Times the pages of one change alone were emptied from the page cache.",
      static_cast<double>(s.partial_flushes));
  One(out, "quorvale_page_cache_last_served", Type::kCounter,
      "Pages answered from their last copy because the database could not be reached.",
      static_cast<double>(s.last_served));
  One(out, "quorvale_page_cache_entries", Type::kGauge, "Pages in the cache.",
      static_cast<double>(s.entries));
  One(out, "quorvale_page_cache_last_copies", Type::kGauge,
      "Pages kept after a flush as the last copies of pages no longer cached.",
      static_cast<double>(s.last_copies));
  One(out, "quorvale_page_cache_bytes", Type::kGauge,
      "Bytes the pages hold: maps, rendered answers, compressed forms, kept heads; of cached "
      "pages, last copies and pages still in use.",
      static_cast<double>(s.bytes));
  One(out, "quorvale_page_cache_max_bytes", Type::kGauge,
      "The page cache's budget (PAGE_CACHE_MAX_MB).", static_cast<double>(s.max_bytes));
  One(out, "quorvale_page_cache_evictions", Type::kCounter,
      "Pages dropped, least recently used first, to keep within the budget.",
      static_cast<double>(s.evictions));
  One(out, "quorvale_page_cache_builds", Type::kCounter,
      "Pages built after a miss (concurrent misses of one page share one build).",
      static_cast<double>(s.builds));
  One(out, "quorvale_page_cache_shared_builds", Type::kCounter,
      "Misses answered by another request's build of the same page.",
      static_cast<double>(s.shared_builds));
}

void Pool(Exposition& out, const interfaces::Database& database) {
  const platform::pg::Stats s = database.PoolStats();
  // A negative limit is written as 0, the value the help text gives for no limit: -1 becomes 0,
  // while 20 stays 20.
  One(out, "quorvale_db_pool_max_open", Type::kGauge, "The pool's open limit (0: none).",
      std::max(0, s.max_open));
  One(out, "quorvale_db_pool_open", Type::kGauge, "Open database connections.", s.open);
  One(out, "quorvale_db_pool_idle", Type::kGauge, "Idle database connections.", s.idle);
  One(out, "quorvale_db_pool_in_use", Type::kGauge, "Database connections in use.", s.in_use);
  One(out, "quorvale_db_pool_waiting", Type::kGauge, "Callers waiting for a connection now.",
      s.waiting);
  One(out, "quorvale_db_pool_waits", Type::kCounter, "Callers that had to wait for a connection.",
      static_cast<double>(s.wait_count));
  // The duration is converted to seconds with their fraction, so 1500 ms is written as 1.5.
  // Divided by the number of waits it gives the mean: 1.5 seconds over 3 waits is 0.5.
  One(out, "quorvale_db_pool_wait_seconds", Type::kCounter,
      "Time callers spent waiting for a connection.",
      std::chrono::duration<double>(s.wait_duration).count());
  One(out, "quorvale_db_pool_wait_timeouts", Type::kCounter,
      "Waits for a connection that ran out of time.", static_cast<double>(s.wait_timeouts));
}

void Mail(Exposition& out, const interfaces::MailQueue& queue) {
  const auto c = queue.GetCounts();
  One(out, "quorvale_error_mails_sent", Type::kCounter, "Error mails the SMTP server took.",
      static_cast<double>(c.sent));
  One(out, "quorvale_error_mails_held_back", Type::kCounter,
      "Error mails not sent because of the limits.", static_cast<double>(c.held_back));
  One(out, "quorvale_error_mails_failed", Type::kCounter,
      "Error mails whose sending failed or that were dropped at the stop.",
      static_cast<double>(c.failed));
}

void Sync(Exposition& out, const interfaces::CacheSync& sync) {
  const auto s = sync.GetStats();
  // A sample can only be a number, so the flag is written as 1 or 0.
  One(out, "quorvale_cache_listener_up", Type::kGauge,
      "Whether this instance listens for the other instances' changes.", s.listening ? 1 : 0);
  One(out, "quorvale_cache_listener_reconnects", Type::kCounter,
      "Times the listener listened again after being down.", static_cast<double>(s.reconnects));
  One(out, "quorvale_cache_changes_heard", Type::kCounter, "Changes announced by other instances.",
      static_cast<double>(s.heard));
  One(out, "quorvale_cache_unsynced_flushes", Type::kCounter,
      "Times the cache was emptied because the listener was down or came back.",
      static_cast<double>(s.unsynced_flushes));
  One(out, "quorvale_cache_unsynced_kept", Type::kCounter,
      "Times the listener was down for CACHE_UNSYNCED_MAX_AGE and the cache was kept, no other "
      "instance having been heard.",
      static_cast<double>(s.unsynced_kept));
  // The id is text and so travels in a label on a constant 1. One writes no labels, hence the two
  // direct calls.
  out.Family("quorvale_instance_info", Type::kGauge, "This instance's id.");
  out.Value(1, {{"instance_id", sync.InstanceID()}});
}

void Search(Exposition& out, const interfaces::Search& search) {
  const auto s = search.GetStats();
  // Read together with the slots: 3 running of 4 slots is a load of 0.75.
  One(out, "quorvale_search_running", Type::kGauge, "Searches running in the database now.",
      static_cast<double>(s.running));
  One(out, "quorvale_search_slots", Type::kGauge, "Searches that may run at once.",
      static_cast<double>(s.slots));
  One(out, "quorvale_search_refused", Type::kCounter,
      "Searches refused with 503 because as many as may were running.",
      static_cast<double>(s.refused));
  One(out, "quorvale_search_too_complex", Type::kCounter, "Searches stopped at their time limit.",
      static_cast<double>(s.too_complex));
  One(out, "quorvale_search_kept_answers", Type::kCounter,
      "Searches answered from the answers kept for repeated queries.",
      static_cast<double>(s.kept_answers));
  One(out, "quorvale_search_kept_bytes", Type::kGauge, "Bytes of the answers kept now.",
      static_cast<double>(s.kept_bytes));
}

// These names carry no "quorvale_" prefix because they are the conventional ones that ready-made
// dashboards look for.
void Process(Exposition& out) {
  const auto p = platform::metrics::ReadProcessFigures();
  One(out, "process_cpu_seconds", Type::kCounter, "User and system CPU time.", p.cpu_seconds);
  One(out, "process_resident_memory_bytes", Type::kGauge, "Resident memory.",
      static_cast<double>(p.resident_bytes));
  One(out, "process_virtual_memory_bytes", Type::kGauge, "Virtual memory.",
      static_cast<double>(p.virtual_bytes));
  One(out, "process_open_fds", Type::kGauge, "Open file descriptors.",
      static_cast<double>(p.open_fds));
  One(out, "process_max_fds", Type::kGauge, "The limit of open file descriptors.",
      static_cast<double>(p.max_fds));
  One(out, "process_threads", Type::kGauge, "Threads of the process.",
      static_cast<double>(p.threads));
  // A point in time and not an uptime: the age is the current time minus this value, and a changed
  // value shows a restart.
  One(out, "process_start_time_seconds", Type::kGauge,
      "When the process started, in seconds since the epoch.", p.start_time_seconds);
}

}  // namespace

std::string PrometheusText(platform::metrics::Format format,
                           const interfaces::ServiceProvider& provider,
                           const platform::metrics::RequestMetrics& requests,
                           const platform::http::App& app) {
  Exposition out(format);
  Requests(out, requests);
  One(out, "quorvale_http_send_waiting_bytes", Type::kGauge,
      "Bytes of answers waiting for slow clients to read them (HTTP_SEND_MAX_MB bounds them).",
      static_cast<double>(app.BytesWaitingToBeSent()));
  // A service the provider does not have leaves its families out entirely, here and in the blocks
  // below, so that a missing service is not mistaken for one whose figures are zero.
  if (const auto& cache = provider.GetCacheService()) Cache(out, *cache);
  if (const auto& database = provider.GetDatabaseService()) Pool(out, *database);
  if (const auto& queue = provider.GetMailQueueService()) Mail(out, *queue);
  if (const auto& sync = provider.GetCacheSyncService()) Sync(out, *sync);
  if (const auto& search = provider.GetSearchService()) Search(out, *search);
  if (const auto& log = provider.GetAccessLogService()) {
    One(out, "quorvale_access_log_dropped", Type::kCounter,
        "Access log lines dropped for want of room or a failed write.",
        static_cast<double>(log->Dropped()));
  }
  // Comes from the logging library and not from the provider, so it is written whichever services
  // exist.
  One(out, "quorvale_log_lines_dropped", Type::kCounter,
      "Log lines dropped because standard error did not take them in time, or a write failed.",
      static_cast<double>(platform::log::Dropped()));
  Process(out);
  return out.Take();
}

platform::http::Handler PrometheusOr(
    std::shared_ptr<const interfaces::ServiceProvider> provider,
    std::shared_ptr<const platform::metrics::RequestMetrics> requests,
    const platform::http::App& app, platform::http::Handler page) {
  // The closure shares ownership of the provider and the request metrics, so both live as long as
  // the handler; the application is held by plain reference.
  return [provider = std::move(provider), requests = std::move(requests), &app,
          page = std::move(page)](platform::http::Ctx& ctx) -> platform::error::Status {
    // HEAD goes to the page as well, whatever its "Accept" says.
    if (ctx.Method() != "GET") return page(ctx);
    const auto format = platform::metrics::NegotiateFormat(ctx.Header("Accept"));
    if (!format) return page(ctx);
    // Set only once the scrape is certain, so the page's own answers keep their headers, and
    // before Send. A stored copy would show a monitoring system old figures as new ones.
    ctx.SetHeader("Cache-Control", "no-store");
    // The same negotiated format chooses both the text and its content type; if they differed, the
    // scraper would parse the body by the wrong rules.
    return ctx.Send(PrometheusText(*format, *provider, *requests, app),
                    platform::metrics::ContentTypeOf(*format));
  };
}

}  // namespace blog::webapp
