// Micro benchmarks of the template engine: a typical page inside a layout, a long list, and the
// same page rendered by many threads from one shared render map.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/time/time.h"
#include "platform/tmpl/engine.h"

namespace {

using platform::tmpl::Engine;
using platform::tmpl::Value;

// Measures how fast the template engine renders pages, using templates embedded here and the
// blog's own from the source tree. Views and SiteViews each build one engine on first use, and the
// data functions likewise build their values once, so the timed loops contain rendering alone. The
// cases write into a string that is cleared but keeps its capacity between renders. The same
// engines and data also feed Renders, a plain loop chosen on the command line that bypasses the
// benchmark library.
const char* kLayout = R"(<!DOCTYPE html>
<html lang="ru"><head><meta charset="utf-8"><title>{{.headTitle}}</title>
<meta name="description" content="{{.headDescription}}"><meta name="keywords" content="{{.headKeywords}}">
<link rel="stylesheet" href="/css/main.css?v={{version}}"></head>
<body><header><a href="/">{{.headTitle}}</a></header><main>{{embed}}</main>
<footer>&copy; blog</footer></body></html>
)";

// Calls noescape and gridsep, which have to be registered before the text is loaded. The range
// covers nested fields, a function call per item and an else branch for an empty list.
const char* kPage = R"(<h1>{{noescape .pageTitle}}</h1>
<article>{{noescape .body}}</article>
<ul class="list">{{range $i, $a := .articles}}
  <li><a href="/article/{{$a.URL}}"><img src="{{$a.Image}}" alt="{{$a.Title}}"></a>
  <h2>{{$a.Title}}</h2><time>{{$a.PublishTime}}</time><p>{{$a.PreviewText}}</p></li>
  {{- if gridsep $i (len $.articles)}}<li class="sep"></li>{{end}}
{{else}}<li>Нет статей</li>{{end}}</ul>
)";

const char* kList =
    R"(<ul>{{range .articles}}<li><a href="/article/{{.URL}}">{{.Title}}</a></li>{{end}}</ul>)";

// Initialised once even when several threads arrive together, then shared by all of them. The
// engine is never deleted, so no destructor runs at exit while something might still use it.
Engine& Views() {
  static Engine* engine = [] {
    auto* e = new Engine("", ".html");
    using R = platform::error::Result<Value>;
    e->AddFunc("noescape", [](std::span<const Value> a) -> R { return a[0].AsHTML(); });
    e->AddFunc("version", [](std::span<const Value>) -> R { return Value("42"); });
    e->AddFunc("gridsep", [](std::span<const Value> a) -> R {
      // True after every third item unless it is the last one. Index 2 of 20 gives 3 % 3 == 0 and
      // 20 != 3, so a separator follows; index 2 of 3 gives none.
      auto i = a[0].Int(), l = a[1].Int();
      return Value((i + 1) % 3 == 0 && l != i + 1);
    });
    // The texts are compiled into the program, so a load failure is a mistake in this source and
    // there is nothing to carry on with.
    if (!e->LoadTexts({{"_layout", kLayout}, {"index", kPage}, {"list", kList}})) std::abort();
    return e;
  }();
  return *engine;
}

// The index goes into the ID, URL, title and image, so items differ from each other. The preview
// text contains angle brackets, an ampersand and a quote, the characters that HTML escaping has to
// deal with.
Value Articles(int n) {
  std::vector<Value> items;
  items.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    items.push_back(Value::Record({
        {"ID", i},
        {"URL", "article-" + std::to_string(i)},
        {"Title", "Заголовок статьи номер " + std::to_string(i)},
        {"PublishTime", "1 марта 2024"},
        {"PreviewText", "Короткий текст статьи, <немного> разметки & кавычки \"."},
        {"Image", "/images/" + std::to_string(i) + ".jpg"},
    }));
  }
  return Value::List(std::move(items));
}

const Value& PageData() {
  static const Value data = [] {
    // Grows by whole paragraphs, so the body ends at or just above 5 KiB and its markup stays
    // balanced.
    std::string body;
    while (body.size() < 5 * 1024) body += "<p>Абзац текста статьи с <b>разметкой</b>.</p>\n";
    return Value::Map({{"headTitle", "Блог"},
                       {"headDescription", "список статей"},
                       {"headKeywords", "программирование, статьи, блог"},
                       {"pageTitle", "Статья<br>Заголовок"},
                       {"body", std::move(body)},
                       {"articles", Articles(20)}});
  }();
  return data;
}

void BM_Page20ItemsAnd5KBBody(benchmark::State& state) {
  const Value& data = PageData();
  std::string out;
  for (auto _ : state) {
    // clear() keeps the capacity, so after the first render the buffer hardly needs to grow and
    // the figure is about rendering.
    out.clear();
    if (!Views().Render(out, "index", data, "_layout")) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  // The library adds up the counters of all threads, so the 8-thread run reports eight times the
  // size of one page.
  state.counters["bytes_out"] = static_cast<double>(out.size());
}
BENCHMARK(BM_Page20ItemsAnd5KBBody);
// Eight threads share one engine and one data value. Wall time is used because the question is how
// much they get done together.
BENCHMARK(BM_Page20ItemsAnd5KBBody)->Threads(8)->UseRealTime();

const Value& ListData();

void BM_List10000Items(benchmark::State& state) {
  const Value& data = ListData();
  std::string out;
  for (auto _ : state) {
    out.clear();
    // The empty layout name renders the list by itself, without the surrounding page.
    if (!Views().Render(out, "list", data, "")) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Counts list rows, not renders: 100 iterations are reported as 1,000,000 items.
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_List10000Items);

// The blog's own templates (internal/templates), with stand-ins for its functions.
Engine* SiteViews() {
  // Unlike Views, this can yield null, because the templates come from disk. The outcome is
  // remembered either way, so a failed load is not retried and callers must check the pointer.
  static Engine* engine = [] {
    // BLOG_SOURCE_DIR is fixed at build time, so the templates are found whatever the working
    // directory is.
    auto* e = new Engine(std::string(BLOG_SOURCE_DIR) + "/internal/templates", ".html");
    using R = platform::error::Result<Value>;
    e->AddFunc("now", [](std::span<const Value>) -> R { return Value(platform::time::Now()); });
    e->AddFunc("noescape", [](std::span<const Value> a) -> R { return a[0].AsHTML(); });
    e->AddFunc("gridsep", [](std::span<const Value> a) -> R {
      auto i = a[0].Int(), l = a[1].Int();
      return Value((i + 1) % 3 == 0 && l != i + 1);
    });
    e->AddFunc("version", [](std::span<const Value>) -> R { return Value("42"); });
    e->AddFunc("ga", [](std::span<const Value>) -> R { return Value(""); });
    e->AddFunc("trimPrefix", [](std::span<const Value> a) -> R {
      // The prefix comes first and the text second: "/a" and "/ab" give "b", while a text without
      // the prefix is returned unchanged.
      const std::string_view prefix = a[0].Text(), text = a[1].Text();
      return Value(text.starts_with(prefix) ? text.substr(prefix.size()) : text);
    });
    if (!e->Load()) {
      delete e;
      // The cast gives both return statements the type Engine*; a bare nullptr would make the
      // deduced return types disagree.
      return static_cast<Engine*>(nullptr);
    }
    return e;
  }();
  return engine;
}

// Shared by the two site benchmarks. Missing templates mark the benchmark as skipped and return
// before the loop, so the other cases still run.
void RenderSite(benchmark::State& state, const char* name, const Value& data) {
  Engine* views = SiteViews();
  if (!views) {
    state.SkipWithError("internal/templates did not load");
    return;
  }
  std::string out;
  for (auto _ : state) {
    out.clear();
    if (!views->Render(out, name, data, "_layout")) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_out"] = static_cast<double>(out.size());
}

// Uses 20 articles like PageData, which keeps the item count equal between the embedded index page
// and the blog's own.
const Value& SiteIndexData() {
  static const Value data = Value::Map({{"headTitle", "Блог"},
                                        {"headDescription", "список статей"},
                                        {"headKeywords", "программирование, статьи, блог"},
                                        {"pageTitle", "Список статей"},
                                        {"articles", Articles(20)}});
  return data;
}

void BM_SiteIndex20Articles(benchmark::State& state) {
  RenderSite(state, "index", SiteIndexData());
}
BENCHMARK(BM_SiteIndex20Articles);

// Field names must match what the article template reads. The body is built like the one in
// PageData, so both pages carry the same amount of text.
const Value& SiteArticleData() {
  static const Value data = [] {
    std::string body;
    while (body.size() < 5 * 1024) body += "<p>Абзац текста статьи с <b>разметкой</b>.</p>\n";
    auto tags = Value::List({Value::Record({{"ID", 1}, {"URL", "news"}, {"Tag", "Новости"}}),
                             Value::Record({{"ID", 2}, {"URL", "cpp"}, {"Tag", "C++"}})});
    return Value::Map({{"headTitle", "Блог"},
                       {"headDescription", "описание"},
                       {"headKeywords", "ключевые слова"},
                       {"pageTitle", "Статья<br>Заголовок"},
                       {"article", Value::Record({{"ID", 1},
                                                  {"URL", "first"},
                                                  {"Title", "Заголовок"},
                                                  {"PublishTime", "1 марта 2024"},
                                                  {"Text", std::move(body)},
                                                  {"Image", "/images/1.jpg"},
                                                  {"MetaKeywords", ""},
                                                  {"MetaDescription", ""}})},
                       {"sidebarArticles", Articles(3)},
                       {"sidebarTags", tags}});
  }();
  return data;
}

void BM_SiteArticle5KBBody(benchmark::State& state) {
  RenderSite(state, "article", SiteArticleData());
}
BENCHMARK(BM_SiteArticle5KBBody);

const Value& ListData() {
  // The 10,000 must agree with the factor in BM_List10000Items, or the reported rate would be
  // wrong.
  static const Value data = Value::Map({{"articles", Articles(10000)}});
  return data;
}

// `bench_tmpl --renders=CASE N` renders one case N times after one warm-up render, with no
// benchmark machinery around it: a fixed amount of work to count instructions of under
// valgrind --tool=callgrind. CASE is page, list, site-index or site-article; page-fresh is page
// rendered into a new string each time, as a server that does not reuse its buffers would.
int Renders(const char* which, long n) {
  // The embedded engine is built even for the site cases, so its set-up is part of every
  // instruction count, whatever n is.
  Engine* views = &Views();
  // Stays null when no case name matches, which is how an unknown name is recognised below.
  const Value* data = nullptr;
  const char* name = nullptr;
  const char* layout = "_layout";
  const bool fresh = std::strcmp(which, "page-fresh") == 0;
  if (std::strcmp(which, "page") == 0 || fresh) {
    data = &PageData(), name = "index";
  } else if (std::strcmp(which, "list") == 0) {
    data = &ListData(), name = "list", layout = "";
  } else if (std::strcmp(which, "site-index") == 0) {
    views = SiteViews(), data = &SiteIndexData(), name = "index";
  } else if (std::strcmp(which, "site-article") == 0) {
    views = SiteViews(), data = &SiteArticleData(), name = "article";
  }
  if (!views || !data) {
    std::fprintf(stderr, "bench_tmpl: unknown case %s or templates not loaded\n", which);
    return 2;
  }
  std::string out;
  std::size_t bytes = 0;
  // The bound is inclusive for the sake of the warm-up: n = 100 renders 101 times.
  for (long i = 0; i <= n; ++i) {
    if (fresh) {
      // Swapping with an empty temporary frees the capacity, which clear() would keep, so the next
      // render has to grow its buffer again.
      std::string().swap(out);  // give the buffer back
    } else {
      out.clear();
    }
    if (!views->Render(out, name, *data, layout)) {
      std::fprintf(stderr, "bench_tmpl: render failed\n");
      return 1;
    }
    bytes += out.size();
  }
  std::printf("%s: %ld renders after one warm-up, %zu bytes each\n", which, n, out.size());
  // A run that produced no output at all counts as failed. Status 2 is kept for an unknown case or
  // templates that did not load.
  return bytes == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before the benchmark library sees the arguments, since it would not know this option.
  // The prefix is 10 characters long, so argv[1] + 10 is the bare case name.
  if (argc == 3 && std::strncmp(argv[1], "--renders=", 10) == 0) {
    return Renders(argv[1] + 10, std::atol(argv[2]));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
