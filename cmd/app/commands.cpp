#include "cmd/app/commands.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "internal/services/refresh/refresh.h"
#include "platform/async/context.h"

namespace blog::app {

namespace {

constexpr std::string_view kUsage =
    "usage: app -config PATH media refresh [--dry-run]\n"
    "  media refresh   process the pictures stored before the current processing and make\n"
    "                  every article's text again (--dry-run: only say what would change)\n";

int Usage(std::string_view problem) {
  std::fprintf(stderr, "%.*s\n%.*s", static_cast<int>(problem.size()), problem.data(),
               static_cast<int>(kUsage.size()), kUsage.data());
  return 2;
}

// On a terminal, one line that is written over as the work goes on; elsewhere nothing.
services::refresh::Progress TerminalProgress() {
  if (isatty(STDOUT_FILENO) == 0) return [](std::string_view, std::int64_t, std::int64_t) {};
  return [](std::string_view step, std::int64_t done, std::int64_t of) {
    std::printf("\r%.*s: %lld из %lld", static_cast<int>(step.size()), step.data(),
                static_cast<long long>(done), static_cast<long long>(of));
    if (done == of) std::printf("\n");
    std::fflush(stdout);
  };
}

int MediaRefresh(const interfaces::ServiceProvider& provider, std::span<const std::string> flags) {
  services::refresh::Options options;
  for (const std::string& flag : flags) {
    if (flag != "--dry-run" && flag != "-dry-run") return Usage("unknown flag: " + flag);
    options.dry_run = true;
  }
  auto report = services::refresh::Refresh(provider, platform::async::Context::Background(),
                                           options, TerminalProgress());
  if (!report) {
    std::fprintf(stderr, "media refresh: %s\n", report.error().Text().c_str());
    return 1;
  }
  for (const std::string& line : report->refused) {
    std::fprintf(stderr, "media refresh: картинка оставлена как была: %s\n", line.c_str());
  }
  for (const std::string& line : report->failed) {
    std::fprintf(stderr, "media refresh: статья не обновлена: %s\n", line.c_str());
  }
  std::printf(
      "media refresh%s: картинок %s %lld, не обработано %zu; статей %s %lld, без изменений %lld, "
      "с ошибками %zu\n",
      options.dry_run ? " (--dry-run, ничего не записано)" : "",
      options.dry_run ? "к обработке" : "обработано", static_cast<long long>(report->pictures),
      report->refused.size(), options.dry_run ? "изменится" : "обновлено",
      static_cast<long long>(report->articles), static_cast<long long>(report->unchanged),
      report->failed.size());
  return report->ok() ? 0 : 1;
}

}  // namespace

bool IsCommand(std::span<const std::string> words) {
  return !words.empty() && words[0] == "media";
}

int RunCommand(const interfaces::ServiceProvider& provider, std::span<const std::string> words) {
  if (words.size() >= 2 && words[0] == "media" && words[1] == "refresh") {
    return MediaRefresh(provider, words.subspan(2));
  }
  return Usage("unknown command: " + (words.empty() ? std::string() : words[0]));
}

}  // namespace blog::app
