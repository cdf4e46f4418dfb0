#pragma once
// The server-metrics page: host and process figures (platform/metrics) as a JSON document or
// as an HTML page with live charts.
//
// Only GET is served; any other method (HEAD included) ends with the framework error 405.
// A request whose "Accept" header is exactly "application/json" gets the latest figures:
//   {"pid":{"cpu":..,"ram":..,"conns":..},
//    "os":{"cpu":..,"ram":..,"total_ram":..,"load_avg":..,"conns":..}}
// (meanings as in metrics::Snapshot). Any other request gets a fixed HTML page with the
// configured title that loads the chart script from `script_url` and asks the same address
// for the JSON figures every `refresh`, sending the browser's credentials. The page loads
// nothing else: no fonts, no code from elsewhere; the script draws the charts itself.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/http/handler.h"
#include "platform/metrics/sampler.h"

namespace platform::http {
class App;
class Ctx;
}  // namespace platform::http

namespace platform::middleware {

struct MetricsPageConfig {
  std::string title = "metrics";  // the page title, escaped for HTML
  // When set, the title of each request's page instead (made from its Host, say); the page
  // is then put together for every request rather than once. Called on the request's thread.
  std::function<std::string(const platform::http::Ctx&)> title_of{};
  std::string lang{};                               // the page's language ("ru"); empty: none
  std::string back_url{};                           // a link above the figures; empty: none
  std::string back_text{};                          // that link's text
  std::string script_url{};                         // where the browser loads the chart script from
  std::chrono::milliseconds refresh{2800};          // the page's polling interval
  std::chrono::milliseconds sample_interval{3000};  // how often the figures are gathered
};

// The JSON document of a snapshot.
std::string MetricsJSON(const platform::metrics::Snapshot& snapshot);

// The HTML page for `config`.
std::string MetricsHTML(const MetricsPageConfig& config);

// The page over a sampler that someone else keeps sampling.
platform::http::Handler MetricsPage(std::shared_ptr<const platform::metrics::Sampler> sampler,
                                    MetricsPageConfig config);

// Makes a sampler of this process and host, samples it once now and then every
// `sample_interval` on one of `app`'s I/O threads while it serves, and returns the page over
// it. Call during set-up, before the app serves.
platform::http::Handler MetricsPage(platform::http::App& app, MetricsPageConfig config);

}  // namespace platform::middleware
