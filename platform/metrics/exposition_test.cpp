/*
 * Checks format negotiation, the written text and the number format against exact strings.
 * WriteSample makes the same calls for both formats, so the two format tests differ just in what
 * the format itself changes. The text test compares the whole output, the OpenMetrics test its
 * first family and its end.
 */
#include "platform/metrics/exposition.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::metrics {
namespace {

TEST(ExpositionTest, AcceptHeadersChooseAFormatOrNone) {
  struct Case {
    std::string_view accept;
    std::optional<Format> want;
  };
  // The cases cover letter case, a quoted version, q-values in either order of preference, a tie
  // and ranges that must not match. A q-value of 0 and one that does not parse both count as a
  // refusal.
  const Case cases[] = {
      {"text/plain;version=0.0.4", Format::kText},
      {"text/plain; version=0.0.4; charset=utf-8", Format::kText},
      {"TEXT/PLAIN;Version=\"0.0.4\";q=0.3,*/*;q=0.1", Format::kText},
      {"application/openmetrics-text", Format::kOpenMetrics},
      // What Prometheus sends: OpenMetrics preferred.
      {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;"
       "q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
       Format::kOpenMetrics},
      {"application/openmetrics-text;q=0.2, text/plain;version=0.0.4;q=0.9", Format::kText},
      {"application/openmetrics-text;q=0.5, text/plain;version=0.0.4;q=0.5", Format::kText},
      // Neither: the page and the JSON stay what they were.
      {"", std::nullopt},
      {"*/*", std::nullopt},
      {"text/plain", std::nullopt},
      {"text/plain;version=0.0.5", std::nullopt},
      {"application/json", std::nullopt},
      {"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", std::nullopt},
      {"application/openmetrics-text;q=0", std::nullopt},
      {"application/openmetrics-text;q=bad", std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the header in a failure message, since all cases share one expectation line.
    SCOPED_TRACE(std::string(c.accept));
    EXPECT_EQ(NegotiateFormat(c.accept), c.want);
  }
}

// The help text holds a backslash and a newline, the label value a quote as well, so each escape
// is exercised. The families cover a counter with two labels, a gauge without labels and a
// histogram.
void WriteSample(Exposition& out) {
  out.Family("app_requests", Exposition::Type::kCounter, "Requests \\ answered\nby route.");
  out.Value(3, {{"route", "/a\"b\\c\nd"}, {"status", "2xx"}});
  out.Family("app_entries", Exposition::Type::kGauge, "Entries.");
  out.Value(0.25);
  out.Family("app_seconds", Exposition::Type::kHistogram, "Durations.");
  const double bounds[] = {0.5, 1};
  // Per bucket, not cumulative: one up to 0.5, none up to 1 and two above, which are written as 1,
  // 1 and 3.
  const std::uint64_t counts[] = {1, 0, 2};
  const Exposition::Label labels[] = {{"route", "/"}};
  out.Histogram(bounds, counts, 7.5, labels);
}

// The bound 1 must appear as "1.0" while the sample values 1 and 3 stay without a fraction:
// Histogram adds ".0" to bounds alone.
TEST(ExpositionTest, TextFormat) {
  Exposition out(Format::kText);
  WriteSample(out);
  EXPECT_EQ(out.Take(),
            "# HELP app_requests_total Requests \\\\ answered\\nby route.\n"
            "# TYPE app_requests_total counter\n"
            "app_requests_total{route=\"/a\\\"b\\\\c\\nd\",status=\"2xx\"} 3\n"
            "# HELP app_entries Entries.\n"
            "# TYPE app_entries gauge\n"
            "app_entries 0.25\n"
            "# HELP app_seconds Durations.\n"
            "# TYPE app_seconds histogram\n"
            "app_seconds_bucket{route=\"/\",le=\"0.5\"} 1\n"
            "app_seconds_bucket{route=\"/\",le=\"1.0\"} 1\n"
            "app_seconds_bucket{route=\"/\",le=\"+Inf\"} 3\n"
            "app_seconds_sum{route=\"/\"} 7.5\n"
            "app_seconds_count{route=\"/\"} 3\n");
  EXPECT_EQ(ContentTypeOf(Format::kText), "text/plain; version=0.0.4; charset=utf-8");
}

// OpenMetrics names a counter family without "_total" and ends with "# EOF".
TEST(ExpositionTest, OpenMetricsFormat) {
  Exposition out(Format::kOpenMetrics);
  WriteSample(out);
  const std::string text = out.Take();
  // Cuts the text before the second family, leaving the counter: its HELP and TYPE lines lack
  // "_total", its sample has it.
  EXPECT_EQ(text.substr(0, text.find("# HELP app_entries")),
            "# HELP app_requests Requests \\\\ answered\\nby route.\n"
            "# TYPE app_requests counter\n"
            "app_requests_total{route=\"/a\\\"b\\\\c\\nd\",status=\"2xx\"} 3\n");
  // Checks that the end marker follows the last sample directly.
  EXPECT_TRUE(text.ends_with("app_seconds_count{route=\"/\"} 3\n# EOF\n")) << text;
}

// One value for each way through FormatValue: whole numbers below 1e15, 0.0001 as a plain decimal
// because it is at least 1e-6, 1e300 with an exponent because it is too large for either, and the
// three special values.
TEST(ExpositionTest, Values) {
  EXPECT_EQ(FormatValue(0), "0");
  EXPECT_EQ(FormatValue(18446744073709.0), "18446744073709");
  EXPECT_EQ(FormatValue(0.0001), "0.0001");
  EXPECT_EQ(FormatValue(1e300), "1e+300");
  EXPECT_EQ(FormatValue(1.0 / 0.0), "+Inf");
  EXPECT_EQ(FormatValue(-1.0 / 0.0), "-Inf");
  EXPECT_EQ(FormatValue(0.0 / 0.0), "NaN");
}

}  // namespace
}  // namespace platform::metrics
