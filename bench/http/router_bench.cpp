// Router match: the blog's route patterns against typical request paths.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/http/router.h"

namespace {

using platform::http::detail::Params;
using platform::http::detail::Pattern;

// Times a first-match walk over a fixed table of twelve patterns. Routes builds the table once,
// and BM_Match tries its entries in order for one path, so the cost depends on where the path
// matches as well as on the patterns themselves.
const std::vector<Pattern>& Routes() {
  static const std::vector<Pattern> routes = [] {
    std::vector<Pattern> out;
    for (const char* p :
         {"/metrics", "/", "/tag/:tag", "/article/:article", "/admin/", "/admin/article/add",
          "/admin/article/edit/:id<int>", "/admin/article/delete/:id<int>", "/admin/tag",
          "/admin/tag/add", "/admin/tag/edit/:id<int>", "/admin/tag/delete/:id<int>"}) {
      out.emplace_back(p);
    }
    return out;
  }();
  return routes;
}

// Walks the table in order until the first match, as the router does.
void BM_Match(benchmark::State& state, std::string path) {
  Params params;
  // Reserved outside the timed loop, so growth up to four parameters is not measured.
  params.reserve(4);
  for (auto _ : state) {
    std::size_t hit = 0;
    for (const Pattern& p : Routes()) {
      // Each pattern starts with an empty list, whatever the previous attempt left there.
      params.clear();
      if (p.Match(path, params)) break;
      ++hit;
    }
    // Keeps the compiler from dropping the walk as unused work.
    benchmark::DoNotOptimize(hit);
    benchmark::DoNotOptimize(params.data());
  }
}

BENCHMARK_CAPTURE(BM_Match, main_page, std::string("/"));
BENCHMARK_CAPTURE(BM_Match, article, std::string("/article/kak-ya-provel-leto"));
BENCHMARK_CAPTURE(BM_Match, admin_edit, std::string("/admin/tag/edit/42"));
BENCHMARK_CAPTURE(BM_Match, no_route, std::string("/no/such/page/at/all"));

}  // namespace

BENCHMARK_MAIN();
