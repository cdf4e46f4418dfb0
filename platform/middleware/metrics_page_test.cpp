/*
 * Checks the texts that MetricsJSON and MetricsHTML build, without a server. The JSON is tested
 * twice: parsed, for its members and values, and as raw text, for the way numbers are written. The
 * HTML is searched for exact fragments, so a change of attribute order or spacing in the page
 * fails here too.
 */
#include "platform/middleware/metrics_page.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

namespace platform::middleware {
namespace {

TEST(MetricsPage, JSONHasEveryMemberWithItsValue) {
  platform::metrics::Snapshot s;
  s.pid_cpu = 1.25;
  s.pid_ram = 12'345'678;
  s.pid_conns = 7;
  s.os_cpu = 42.5;
  // 3,000,000,000 does not fit a signed 32-bit integer, and the total below does not fit an
  // unsigned one either, so a narrowing on the way would show.
  s.os_ram = 3'000'000'000ull;
  s.os_total_ram = 8'000'000'000ull;
  s.os_load_avg = 0.75;
  s.os_conns = 99;
  const auto doc = boost::json::parse(MetricsJSON(s)).as_object();
  ASSERT_EQ(doc.size(), 2u);
  const auto& pid = doc.at("pid").as_object();
  const auto& os = doc.at("os").as_object();
  EXPECT_EQ(pid.size(), 3u);
  EXPECT_EQ(os.size(), 5u);
  EXPECT_DOUBLE_EQ(pid.at("cpu").to_number<double>(), 1.25);
  EXPECT_EQ(pid.at("ram").to_number<std::uint64_t>(), 12'345'678u);
  EXPECT_EQ(pid.at("conns").to_number<std::uint64_t>(), 7u);
  EXPECT_DOUBLE_EQ(os.at("cpu").to_number<double>(), 42.5);
  EXPECT_EQ(os.at("ram").to_number<std::uint64_t>(), 3'000'000'000ull);
  EXPECT_EQ(os.at("total_ram").to_number<std::uint64_t>(), 8'000'000'000ull);
  EXPECT_DOUBLE_EQ(os.at("load_avg").to_number<double>(), 0.75);
  EXPECT_EQ(os.at("conns").to_number<std::uint64_t>(), 99u);
}

TEST(MetricsPage, JSONNumbersArePlainDecimals) {
  platform::metrics::Snapshot s;
  s.pid_cpu = 0;
  s.os_cpu = 18.0;
  s.os_load_avg = 20.114;
  const std::string json = MetricsJSON(s);
  // The comma is part of the search: without it "cpu":0 would also match 0.5 or 0.00. This relies
  // on another member following cpu.
  EXPECT_NE(json.find("\"cpu\":0,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"cpu\":18,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"load_avg\":20.11,"), std::string::npos) << json;
  // The whole text can be searched for an exponent because no member name contains the letter e.
  EXPECT_EQ(json.find_first_of("Ee"), std::string::npos) << json;
}

TEST(MetricsPage, HTMLEscapesTitleAndLoadsOnlyTheGivenScript) {
  const std::string html =
      MetricsHTML({.title = "blog<x> & \"co\" metrics", .script_url = "/js/metrics.js?v=3&x=1"});
  EXPECT_NE(html.find("<title>blog&lt;x&gt; &amp; &#34;co&#34; metrics</title>"),
            std::string::npos);
  EXPECT_NE(html.find("<script src=\"/js/metrics.js?v=3&amp;x=1\"></script>"), std::string::npos);
  EXPECT_NE(html.find("data-refresh=\"2800\""), std::string::npos);
  EXPECT_NE(html.find("<html>"), std::string::npos) << "no language unless one is given";
  EXPECT_EQ(html.find("class=\"back\""), std::string::npos) << "no link unless one is given";

  const std::string ru = MetricsHTML(
      {.title = "Метрики", .lang = "ru", .back_url = "/admin?a=1&b=2", .back_text = "← Назад <x>"});
  EXPECT_NE(ru.find("<html lang=\"ru\">"), std::string::npos) << ru;
  EXPECT_NE(ru.find("<a class=\"back\" href=\"/admin?a=1&amp;b=2\">← Назад &lt;x&gt;</a>"),
            std::string::npos)
      << ru;
  // Nothing from elsewhere: no absolute URLs at all.
  EXPECT_EQ(html.find("http:"), std::string::npos);
  EXPECT_EQ(html.find("https:"), std::string::npos);
  // Catches scheme-relative addresses such as //host/x, which the two searches above miss. A //
  // comment in an inline script would fail it as well.
  EXPECT_EQ(html.find("//"), std::string::npos);
  EXPECT_EQ(html.find("@import"), std::string::npos);
}

}  // namespace
}  // namespace platform::middleware
