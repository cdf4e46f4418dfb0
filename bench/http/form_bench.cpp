// Form decoding: a typical article form, and a 4 MiB body of two-byte fields ("a&a&..."),
// decoded without a field limit (as before the limit) and with the server's limit, where it
// is refused after the first 10,000 fields.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/app.h"
#include "platform/http/form.h"

namespace {

using FormValues = std::vector<std::pair<std::string, std::string>>;
using platform::http::detail::ParseURLEncoded;

const std::string kArticleForm =
    "title=%D0%9F%D0%B5%D1%80%D0%B2%D0%B0%D1%8F+%D1%81%D1%82%D0%B0%D1%82%D1%8C%D1%8F&"
    "url=first-steps&image=%2Fimg%2Ffirst.png&text=%3Cp%3E%D0%A2%D0%B5%D0%BA%D1%81%D1%82%3C%2Fp%3E&"
    "preview_text=&meta_keywords=go%2C+c%2B%2B&meta_description=&is_active=on&"
    "publish_time=2026-12-01T12%3A00%3A00%2B03%3A00&tag=1&tag=3";

const std::string& FloodForm() {
  static const std::string body = [] {
    std::string out;
    while (out.size() + 2 <= 4 * 1024 * 1024) out += "a&";
    return out;
  }();
  return body;
}

void BM_DecodeForm(benchmark::State& state, const std::string* body, std::size_t max_fields) {
  std::size_t fields = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    FormValues values;
    benchmark::DoNotOptimize(ParseURLEncoded(*body, values, max_fields));
    fields = values.size();
    bytes = values.capacity() * sizeof(FormValues::value_type);
  }
  state.counters["fields"] = static_cast<double>(fields);
  state.counters["vector_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

constexpr std::size_t kLimit = platform::http::Limits{}.form_fields;
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

BENCHMARK_CAPTURE(BM_DecodeForm, article_form, &kArticleForm, kLimit);
BENCHMARK_CAPTURE(BM_DecodeForm, flood_4MiB_no_limit, &FloodForm(), kNoLimit)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeForm, flood_4MiB_limit, &FloodForm(), kLimit)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
