#pragma once
// The metrics page for monitoring systems: a request to /metrics whose "Accept" asks for the
// Prometheus text format or OpenMetrics (platform/metrics/exposition.h) gets the figures of
// this instance in that format; any other request goes to the page (and JSON) it wraps.
//
// Families (all prefixed "quorvale_" but the process's standard ones):
//   http_requests_total{route,status}        answered requests by route pattern and status
//                                            class (route patterns, never raw paths)
//   http_request_duration_seconds{route}     histogram, from the first byte read to the last
//                                            byte written
//   http_send_waiting_bytes                  answers' bytes waiting for slow clients
//   page_cache_hits_total, _misses_total, _flushes_total, _last_served_total,
//   _evictions_total, _builds_total, _shared_builds_total;
//   page_cache_entries, _last_copies, _bytes, _max_bytes
//   db_pool_max_open, _open, _idle, _in_use, _waiting; db_pool_waits_total,
//   db_pool_wait_seconds_total, db_pool_wait_timeouts_total
//   error_mails_sent_total, _held_back_total, _failed_total
//   cache_listener_up, cache_listener_reconnects_total, cache_changes_heard_total,
//   cache_unsynced_flushes_total, cache_unsynced_kept_total
//   access_log_dropped_total (with an access log), log_lines_dropped_total
//   instance_info{instance_id} 1
//   process_cpu_seconds_total, process_resident_memory_bytes, process_virtual_memory_bytes,
//   process_open_fds, process_max_fds, process_threads, process_start_time_seconds

#include <memory>
#include <string>

#include "internal/interfaces/service_provider.h"
#include "platform/http/app.h"
#include "platform/http/handler.h"
#include "platform/metrics/exposition.h"
#include "platform/metrics/requests.h"

namespace blog::webapp {

// The whole scrape in `format`; `app` is the server answering it.
std::string PrometheusText(platform::metrics::Format format,
                           const interfaces::ServiceProvider& provider,
                           const platform::metrics::RequestMetrics& requests,
                           const platform::http::App& app);

// A GET asking for a scrape format gets PrometheusText ("Cache-Control: no-store"); every
// other request is handed to `page` unchanged.
// `app` must outlive the handler.
platform::http::Handler PrometheusOr(
    std::shared_ptr<const interfaces::ServiceProvider> provider,
    std::shared_ptr<const platform::metrics::RequestMetrics> requests,
    const platform::http::App& app, platform::http::Handler page);

}  // namespace blog::webapp
