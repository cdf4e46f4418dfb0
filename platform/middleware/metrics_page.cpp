/*
 * Serves process and host figures from a shared sampler, as JSON or as an HTML shell whose script
 * draws them. MetricsPage with an App creates the sampler, schedules its sampling and passes it to
 * the other overload, which builds the handler. That handler only reads the latest snapshot, so a
 * request does not trigger sampling. The HTML is rendered once at set-up, or again for each
 * request when the title depends on the request.
 */
#include "platform/middleware/metrics_page.h"

#include <charconv>
#include <cmath>

#include "platform/html/escape.h"
#include "platform/http/app.h"
#include "platform/http/ctx.h"

namespace platform::middleware {

namespace {

// The page is a shell; the script builds the figures and charts into #metrics.
constexpr std::string_view kPageHead = R"(<!DOCTYPE html>
<html)";

// Begins with the ">" that closes the html tag left open by kPageHead, so that MetricsHTML can put
// the lang attribute between them. It ends inside the title element, which kStyle closes.
constexpr std::string_view kHead = R"(>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="robots" content="noindex">
<title>)";

constexpr std::string_view kStyle = R"(</title>
<style>
:root{color-scheme:light dark;--bg:#f5f6f8;--card:#fff;--ink:#1f2328;--muted:#4f5562;--line:#e5e7eb;--link:#3730a3}
@media (prefers-color-scheme:dark){:root{--bg:#111418;--card:#1b1f24;--ink:#e6e6e6;--muted:#a8b0ba;--line:#2c333b;--link:#a5b4fc}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--ink);font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif}
header{padding:20px 24px 4px}
h1{margin:0;font-size:22px;font-weight:600}
.back{display:inline-block;margin-bottom:6px;color:var(--link)}
#status{color:var(--muted);font-size:13px;min-height:1.4em}
#metrics{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,440px),1fr));gap:16px;padding:16px 24px 24px}
.card{background:var(--card);border:1px solid var(--line);border-radius:10px;padding:14px 16px}
.card h2{margin:0 0 2px;font-size:14px;font-weight:600;color:var(--muted);text-transform:uppercase;letter-spacing:.04em}
.figure{font-size:26px;font-weight:600;font-variant-numeric:tabular-nums}
.sub{color:var(--muted);font-size:13px;min-height:1.4em}
canvas{display:block;width:100%;height:140px;margin-top:8px}
</style>
</head>
)";

}  // namespace

namespace {

// A figure as a plain JSON number: shares and load with two decimals, without an exponent.
std::string Number(double value) {
  char buf[64];
  // Rounds to hundredths first: 0.126 becomes 12.6, then 13, then 0.13. With no precision given,
  // to_chars writes the shortest text that reads back as the same double, so binary rounding noise
  // does not show.
  const double rounded = std::round(value * 100) / 100;
  const auto end = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed).ptr;
  std::string text(buf, end);
  // Zeros are cut only behind a decimal point; without this test "100" would shrink to "1".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace

// Nothing needs escaping, since the keys are fixed and the values are all numbers. The chart
// script reads these keys, so renaming one changes what the page receives.
std::string MetricsJSON(const platform::metrics::Snapshot& s) {
  return "{\"pid\":{\"cpu\":" + Number(s.pid_cpu) + ",\"ram\":" + std::to_string(s.pid_ram) +
         ",\"conns\":" + std::to_string(s.pid_conns) + "},\"os\":{\"cpu\":" + Number(s.os_cpu) +
         ",\"ram\":" + std::to_string(s.os_ram) +
         ",\"total_ram\":" + std::to_string(s.os_total_ram) +
         ",\"load_avg\":" + Number(s.os_load_avg) + ",\"conns\":" + std::to_string(s.os_conns) +
         "}}";
}

std::string MetricsHTML(const MetricsPageConfig& config) {
  std::string page(kPageHead);
  if (!config.lang.empty()) page += " lang=\"" + platform::html::Escaped(config.lang) + "\"";
  page += kHead;
  page += platform::html::Escaped(config.title);
  page += kStyle;
  // The script's polling interval, as a bare count of milliseconds: 2800 by default.
  page += "<body data-refresh=\"" + std::to_string(config.refresh.count()) + "\">\n";
  page += "<header>";
  if (!config.back_url.empty()) {
    page += "<a class=\"back\" href=\"" + platform::html::Escaped(config.back_url) + "\">" +
            platform::html::Escaped(config.back_text) + "</a>";
  }
  page +=
      "<h1>" + platform::html::Escaped(config.title) + "</h1><div id=\"status\"></div></header>\n";
  page += "<main id=\"metrics\"></main>\n";
  page += "<noscript>Для графиков нужен JavaScript.</noscript>\n";
  // Placed after the main element, so #metrics is already in the document when the script runs.
  page += "<script src=\"" + platform::html::Escaped(config.script_url) + "\"></script>\n";
  page += "</body>\n</html>\n";
  return page;
}

platform::http::Handler MetricsPage(std::shared_ptr<const platform::metrics::Sampler> sampler,
                                    MetricsPageConfig config) {
  // Must come before the next line, which moves `config` away.
  auto page = std::make_shared<const std::string>(MetricsHTML(config));
  auto config_of = std::make_shared<const MetricsPageConfig>(std::move(config));
  return [sampler = std::move(sampler), page,
          config_of](platform::http::Ctx& ctx) -> platform::error::Status {
    if (ctx.Method() != "GET") {
      ctx.SetHeader("Allow", "GET");
      return platform::error::Fail(platform::http::NewError(405, "Method Not Allowed"));
    }
    // Set for both the JSON and the HTML, so that caches do not store figures that soon go stale.
    ctx.SetHeader("Cache-Control", "no-store");
    if (ctx.Header("Accept") == "application/json") {
      return ctx.Send(MetricsJSON(sampler->Latest()), "application/json");
    }
    if (!config_of->title_of) return ctx.Send(*page, "text/html; charset=utf-8");
    // Works on a copy because the shared configuration is const and may be in use by other
    // requests at the same time. Only the title differs from the page made at set-up.
    MetricsPageConfig own = *config_of;
    own.title = config_of->title_of(ctx);
    return ctx.Send(MetricsHTML(own), "text/html; charset=utf-8");
  };
}

platform::http::Handler MetricsPage(platform::http::App& app, MetricsPageConfig config) {
  auto sampler = std::make_shared<platform::metrics::Sampler>();
  // Gathers figures before the first timer run, so an early request finds a snapshot already
  // taken.
  sampler->Sample();
  // The callback holds its own reference, so the sampler lives as long as either the timer or the
  // handler needs it. The interval is read here, before `config` is moved below.
  app.Every(config.sample_interval, [sampler] { sampler->Sample(); });
  return MetricsPage(std::shared_ptr<const platform::metrics::Sampler>(sampler), std::move(config));
}

}  // namespace platform::middleware
