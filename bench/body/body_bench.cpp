// The save pipeline's cost for a long article: 50 KB of Markdown with 20 code blocks in six
// languages, rendered as a save renders it (through the service and its workers). "Cold":
// every code block is new (a first save, or every block edited); "warm": the blocks are
// those of the save before (a second save, or the preview while prose is typed). Apart: the
// Markdown alone, and the cold case with one highlighter program at a time.

#include <benchmark/benchmark.h>

#include <string>

#include "internal/services/body/body.h"
#include "internal/services/body/pipeline.h"
#include "platform/markdown/markdown.h"

namespace {

using blog::models::Source;
using blog::models::SourceFormat;

constexpr const char* kLanguages[] = {"cpp", "go", "python", "sql", "bash", "js"};

// About 10 lines of code in `language`, made unique by `salt`.
std::string Code(const std::string& language, const std::string& salt) {
  std::string code;
  for (int line = 0; line < 10; ++line) {
    if (language == "python" || language == "bash") {
      code += "value_" + std::to_string(line) + " = \"text <" + salt + ">\"  # note " + salt + "\n";
    } else if (language == "sql") {
      code +=
          "SELECT id, title FROM article WHERE id < " + std::to_string(line) + " -- " + salt + "\n";
    } else {
      code += "auto value_" + std::to_string(line) + " = call(\"text <" + salt +
              ">\", a && b); // " + salt + "\n";
    }
  }
  return code;
}

// The article: a table of contents, 20 sections of prose, each with a code block; 50 KB.
std::string Article(const std::string& salt) {
  std::string md = "# Длинная статья\n\n[[toc]]\n\n";
  for (int section = 0; section < 20; ++section) {
    md += "## Раздел " + std::to_string(section) + "\n\n";
    const std::string language = kLanguages[section % 6];
    while (md.size() < static_cast<std::size_t>(section + 1) * 2450) {
      md +=
          "Абзац текста с **выделением**, `кодом в строке` и [ссылкой](https://example.com). "
          "Он нужен, чтобы статья была длинной, как настоящая.\n\n";
    }
    md +=
        "```" + language + "\n" + Code(language, salt + "-" + std::to_string(section)) + "```\n\n";
  }
  md += "| столбец | другой |\n|---|---|\n| a | b |\n\n- [x] готово\n- [ ] нет\n";
  return md;
}

std::shared_ptr<blog::interfaces::BodyPipeline> Pipeline(std::size_t at_once) {
  blog::services::body::Options options;
  options.highlight_at_once = at_once;
  return *blog::services::body::Init(options);
}

void Save(benchmark::State& state, bool cold, std::size_t at_once) {
  auto pipeline = Pipeline(at_once);
  const auto ctx = platform::async::Context::Background();
  const std::string warm = Article("warm");
  (void)pipeline->Render(ctx, {SourceFormat::kMarkdown, warm});  // the save before
  std::int64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string text = cold ? Article("cold" + std::to_string(round++)) : warm;
    state.ResumeTiming();
    auto html = pipeline->Render(ctx, {SourceFormat::kMarkdown, text});
    if (!html) state.SkipWithError(html.error().Text().c_str());
    benchmark::DoNotOptimize(html);
  }
  state.counters["source_bytes"] = static_cast<double>(warm.size());
}

void BM_SaveCold(benchmark::State& state) {
  Save(state, true, 8);
}
void BM_SaveWarm(benchmark::State& state) {
  Save(state, false, 8);
}
void BM_SaveColdOneHighlighterAtATime(benchmark::State& state) {
  Save(state, true, 1);
}

void BM_MarkdownAlone(benchmark::State& state) {
  const std::string text = Article("md");
  for (auto _ : state) benchmark::DoNotOptimize(platform::markdown::ToHTML(text));
}

BENCHMARK(BM_SaveCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveColdOneHighlighterAtATime)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MarkdownAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
