#pragma once
// Metrics in the text formats that monitoring systems scrape: Prometheus's text exposition
// format 0.0.4 and OpenMetrics 1.0.0, written from the same calls.
//
//   Exposition out(Format::kText);
//   out.Family("app_requests", Exposition::Type::kCounter, "Requests answered.");
//   out.Value(42, {{"route", "/"}});        // app_requests_total{route="/"} 42
//   std::string body = out.Take();
//
// Family names follow the formats' rules (letters, digits, "_", ":"; a counter's without
// "_total", which its samples get); label names likewise. Label values and help texts may be
// any text: they are escaped. Not thread-safe: one writer per scrape.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace platform::metrics {

enum class Format {
  kText,         // text/plain; version=0.0.4
  kOpenMetrics,  // application/openmetrics-text; version=1.0.0
};

// The format an "Accept" header asks for: a media range "application/openmetrics-text" (any
// version) or "text/plain" with the parameter version=0.0.4, with a q-value above 0; the one
// with the higher q-value when both are there (on a tie, kText). Null when it asks for
// neither (a browser's "text/html,...,*/*;q=0.8", "application/json", none at all).
std::optional<Format> NegotiateFormat(std::string_view accept);

// The Content-Type of an answer in `format`.
std::string_view ContentTypeOf(Format format);

class Exposition {
 public:
  enum class Type { kCounter, kGauge, kHistogram };
  using Label = std::pair<std::string_view, std::string_view>;
  using Labels = std::initializer_list<Label>;

  explicit Exposition(Format format) : format_(format) {}

  // Begins a family: its HELP and TYPE lines. Its samples follow.
  void Family(std::string_view name, Type type, std::string_view help);
  // One sample of the current counter (named with "_total") or gauge family.
  void Value(double value, std::span<const Label> labels);
  void Value(double value, Labels labels = {}) {
    Value(value, std::span<const Label>(labels.begin(), labels.size()));
  }
  // The samples of one histogram of the current family: `counts` holds the observations per
  // bucket, not cumulative, one for each of `bounds` (ascending upper bounds) and one more for
  // the rest; written as cumulative "_bucket" samples with "le", then "_sum" and "_count".
  void Histogram(std::span<const double> bounds, std::span<const std::uint64_t> counts, double sum,
                 std::span<const Label> labels);

  // The text written so far, ended as the format asks ("# EOF" for OpenMetrics).
  std::string Take();

 private:
  void Sample(std::string_view suffix, std::span<const Label> labels, const Label* extra,
              double value);

  const Format format_;
  std::string out_;
  std::string family_;
  Type type_ = Type::kGauge;
};

// A sample value as both formats write it: integers without a fraction, "+Inf", "-Inf", "NaN".
std::string FormatValue(double value);

}  // namespace platform::metrics
