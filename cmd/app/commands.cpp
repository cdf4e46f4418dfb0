/*
 * Turns the words of an import, export or media command into one call on the moving or refresh
 * services, and its outcome into a process exit status. IsCommand looks at the first word alone;
 * RunCommand matches the command's own words, cuts them off and hands the rest to a handler, which
 * checks its arguments before it calls a service. Status 2 means the words were wrong, 1 that the
 * work failed and 0 that it succeeded. Progress and results go to stdout, problems to stderr. Each
 * service call gets the background context.
 */
#include "cmd/app/commands.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include <filesystem>
#include <system_error>

#include "internal/services/moving/archive.h"
#include "internal/services/moving/markdown.h"
#include "internal/services/moving/report.h"
#include "internal/services/moving/wordpress.h"
#include "internal/services/refresh/refresh.h"
#include "platform/async/context.h"

namespace blog::app {

namespace {

namespace moving = services::moving;
using platform::async::Context;

// Kept in step by hand with RunCommand and the option parsing below: a new command or flag needs
// its line here too.
constexpr std::string_view kUsage =
    "usage: app -config PATH import wordpress FILE.xml [--media DIR] [--dry-run] [--announce]\n"
    "       app -config PATH import markdown DIR [--dry-run] [--announce]\n"
    "       app -config PATH import archive FILE.tar.gz [--dry-run]\n"
    "       app -config PATH export FILE.tar.gz\n"
    "       app -config PATH media refresh [--dry-run]\n"
    "  import wordpress   a WordPress export (Tools > Export); --media: a copy of its\n"
    "                     wp-content/uploads, whose pictures are stored as uploads\n"
    "  import markdown    a folder of Markdown files (Hugo, Jekyll, Zola) and their pictures\n"
    "  import archive     an archive that export made, into an empty database\n"
    "  export             every article, tag and picture into one archive (docs/export.md)\n"
    "  media refresh      process the pictures stored before the current processing and\n"
    "                     make every article's text again\n"
    "  --dry-run          say what the command would do, change nothing\n"
    "  --announce         articles the import makes public count as new publications\n";

// Prints the problem, then the whole usage text, and returns 2 so that a handler can write `return
// Usage(...)`. A string_view need not end in a NUL, hence the explicit lengths.
int Usage(std::string_view problem) {
  std::fprintf(stderr, "%.*s\n%.*s", static_cast<int>(problem.size()), problem.data(),
               static_cast<int>(kUsage.size()), kUsage.data());
  return 2;
}

// On a terminal, a bar written over as the work goes on; elsewhere a plain line ("импорт: 5
// из 50") at every tenth of the work.
moving::Progress PrintProgress(std::string label = "импорт") {
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  // The callback carries its own state between calls. `reported` starts at -1, which no tenth
  // equals, so the first call prints even when the tenth is 0.
  return [terminal, label = std::move(label), reported = std::int64_t{-1}](
             std::int64_t done, std::int64_t total) mutable {
    // Nothing to measure against, and both branches below divide by `total`.
    if (total <= 0) return;
    if (terminal) {
      constexpr int kWidth = 30;
      // With 5 of 50 done, 5 * 30 / 50 gives 3 '#' and 27 dots. `done` must stay within 0..total:
      // beyond it one of the two lengths turns negative and becomes a huge size_t.
      const int filled = static_cast<int>(done * kWidth / total);
      std::printf("\r[%s%s] %lld из %lld",
                  std::string(static_cast<std::size_t>(filled), '#').c_str(),
                  std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(),
                  static_cast<long long>(done), static_cast<long long>(total));
      if (done == total) std::printf("\n");
      // The bar has no newline until the work is complete, so without a flush it could sit in
      // stdout's buffer.
      std::fflush(stdout);
      return;
    }
    // With a total of 50, 5 to 9 done all give tenth 1, so only the first of these calls prints a
    // line.
    const std::int64_t tenth = done * 10 / total;
    if (tenth == reported) return;
    reported = tenth;
    std::printf("%s: %lld из %lld\n", label.c_str(), static_cast<long long>(done),
                static_cast<long long>(total));
    // Into a file or a pipe stdout is usually fully buffered; the flush makes each line show up
    // while the work still runs.
    std::fflush(stdout);
  };
}

// The options after the command's own words: --dry-run, --announce and, where `value_flag`
// names one, that flag with its value. Nothing (after the usage) for anything else.
struct Flags {
  moving::ImportOptions import;
  std::string value;
};

// `status` is written only when nothing is returned, and is then the exit status the caller must
// pass on. An empty `value_flag` means the command has no flag with a value.
std::optional<Flags> ParseFlags(std::span<const std::string> words, std::string_view value_flag,
                                int& status) {
  Flags flags;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--dry-run") {
      flags.import.dry_run = true;
    } else if (w == "--announce") {
      // A value flag that is the last word fails the `i + 1` test and is reported as incomplete
      // below. Otherwise the next word is taken as its value whatever it looks like, and `++i`
      // keeps it from being read as an option. If the flag is repeated, the last value wins.
      flags.import.announce_new_publications = true;
    } else if (!value_flag.empty() && w == value_flag && i + 1 < words.size()) {
      flags.value = words[++i];
    } else {
      status = Usage("unknown or incomplete option: " + w);
      return std::nullopt;
    }
  }
  return flags;
}

// The common end of the import commands: an error goes to stderr under the command's name and
// gives 1, a summary goes to stdout line by line and gives 0. `dry_run` only affects the summary's
// lines.
int Report(std::string_view command, const platform::error::Result<moving::Summary>& summary,
           bool dry_run) {
  if (!summary) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(command.size()), command.data(),
                 summary.error().Text().c_str());
    return 1;
  }
  for (const auto& line : moving::SummaryLines(*summary, dry_run))
    std::printf("%s\n", line.c_str());
  return 0;
}

int ImportWordPress(const interfaces::ServiceProvider& provider,
                    std::span<const std::string> words) {
  if (words.empty()) return Usage("import wordpress: the export file is missing");
  int status = 0;
  auto flags = ParseFlags(words.subspan(1), "--media", status);
  if (!flags) return status;
  // Without --media the value is an empty string.
  const moving::WordPressOptions options{.media = flags->value, .import = flags->import};
  return Report(
      "import wordpress",
      moving::ImportWordPress(provider, Context::Background(), words[0], options, PrintProgress()),
      flags->import.dry_run);
}

int ImportMarkdown(const interfaces::ServiceProvider& provider,
                   std::span<const std::string> words) {
  if (words.empty()) return Usage("import markdown: the folder is missing");
  int status = 0;
  auto flags = ParseFlags(words.subspan(1), "", status);
  if (!flags) return status;
  return Report("import markdown",
                moving::ImportMarkdown(provider, Context::Background(), words[0], flags->import,
                                       PrintProgress()),
                flags->import.dry_run);
}

int ImportArchive(const interfaces::ServiceProvider& provider, std::span<const std::string> words) {
  if (words.empty()) return Usage("import archive: the archive is missing");
  int status = 0;
  auto flags = ParseFlags(words.subspan(1), "", status);
  if (!flags) return status;
  auto reader = platform::tar::Reader::FromFile(words[0]);
  // An archive that can't be opened is wrapped as a failed result, so it is reported like a failed
  // import; Report returns before it reads the `false`.
  if (!reader) return Report("import archive", platform::error::Fail(reader.error()), false);
  return Report("import archive",
                moving::RestoreArchive(provider, Context::Background(), **reader, flags->import,
                                       PrintProgress()),
                flags->import.dry_run);
}

// Writes beside the file and renames it at the end, so that a failed export leaves no
// half-written archive under the name.
int Export(const interfaces::ServiceProvider& provider, std::span<const std::string> words) {
  if (words.size() != 1) return Usage("export: one archive file is expected");
  const std::string& path = words[0];
  const std::string partial = path + ".partial";
  // Every failure after the argument check ends here. The removal's own error is dropped so that
  // the message names the failure that caused it.
  auto fail = [&](const platform::error::Error& error) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    std::fprintf(stderr, "export: %s\n", error.Text().c_str());
    return 1;
  };
  auto writer = platform::tar::Writer::ToFile(partial);
  if (!writer) return fail(writer.error());
  auto summary =
      moving::Export(provider, Context::Background(), **writer, PrintProgress("выгрузка"));
  if (!summary) return fail(summary.error());
  std::error_code ec;
  // Only this step touches `path`, so an archive already there stays as it was if anything earlier
  // fails.
  std::filesystem::rename(partial, path, ec);
  if (ec) return fail(platform::error::Error("rename " + partial + ": " + ec.message()));
  std::printf("Выгружено в %s: статей %lld, тегов %lld, картинок %lld\n", path.c_str(),
              static_cast<long long>(summary->Articles), static_cast<long long>(summary->Tags),
              static_cast<long long>(summary->Pictures));
  return 0;
}

// On a terminal, one line that is written over as the work goes on; elsewhere nothing.
services::refresh::Progress TerminalProgress() {
  // A callable that does nothing, so the caller gets one it can invoke in either case.
  if (isatty(STDOUT_FILENO) == 0) return [](std::string_view, std::int64_t, std::int64_t) {};
  return [](std::string_view step, std::int64_t done, std::int64_t of) {
    std::printf("\r%.*s: %lld из %lld", static_cast<int>(step.size()), step.data(),
                static_cast<long long>(done), static_cast<long long>(of));
    // Ends the finished step's line, so that the next step doesn't write over it.
    if (done == of) std::printf("\n");
    std::fflush(stdout);
  };
}

int MediaRefresh(const interfaces::ServiceProvider& provider, std::span<const std::string> flags) {
  services::refresh::Options options;
  for (const std::string& flag : flags) {
    // Both spellings are accepted; any other word stops the command before the refresh starts.
    if (flag != "--dry-run" && flag != "-dry-run") return Usage("unknown flag: " + flag);
    options.dry_run = true;
  }
  auto report =
      services::refresh::Refresh(provider, Context::Background(), options, TerminalProgress());
  if (!report) {
    std::fprintf(stderr, "media refresh: %s\n", report.error().Text().c_str());
    return 1;
  }
  // Pictures and articles that could not be processed don't end the command: each is named on
  // stderr, and the totals still follow on stdout.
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

// True for a known first word even if the rest is wrong: "import foo" counts as a command, and
// RunCommand then answers it with the usage and 2.
bool IsCommand(std::span<const std::string> words) {
  return !words.empty() && (words[0] == "import" || words[0] == "export" || words[0] == "media");
}

// The size is tested before words[1] is read, so a lone "import" or "media" falls through to the
// usage message. `provider` is only passed on to the handler.
int RunCommand(const interfaces::ServiceProvider& provider, std::span<const std::string> words) {
  if (words.size() >= 2 && words[0] == "import" && words[1] == "wordpress") {
    return ImportWordPress(provider, words.subspan(2));
  }
  if (words.size() >= 2 && words[0] == "import" && words[1] == "markdown") {
    return ImportMarkdown(provider, words.subspan(2));
  }
  if (words.size() >= 2 && words[0] == "import" && words[1] == "archive") {
    return ImportArchive(provider, words.subspan(2));
  }
  if (!words.empty() && words[0] == "export") return Export(provider, words.subspan(1));
  if (words.size() >= 2 && words[0] == "media" && words[1] == "refresh") {
    return MediaRefresh(provider, words.subspan(2));
  }
  return Usage("unknown command: " + (words.empty() ? std::string() : words[0]));
}

}  // namespace blog::app
