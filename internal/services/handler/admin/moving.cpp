// Import and export in the administration: the page, the three imports (each an upload up
// to the body limit, run by the moving service off the I/O threads) and the export's
// download.

#include <functional>
#include <string>
#include <vector>

#include "internal/interfaces/moving.h"
#include "internal/interfaces/outcomes.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/common.h"
#include "internal/services/moving/report.h"
#include "platform/http/ctx.h"
#include "platform/http/form_file.h"
#include "platform/time/time.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler::admin {

using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;
using platform::tmpl::Value;

namespace {

// The largest export the page hands out; a larger blog is exported by the command.
constexpr std::size_t kMostDownload = 256 << 20;

constexpr std::string_view kNoFile = "Выберите файл для импорта.";
constexpr std::string_view kBusy =
    "Сейчас уже идёт импорт или экспорт. Попробуйте ещё раз, когда он закончится.";

Status RenderPage(platform::http::Ctx& ctx, std::string_view done, std::vector<std::string> lines,
                  std::string error) {
  std::vector<Value> values;
  values.reserve(lines.size());
  for (auto& line : lines) values.emplace_back(std::move(line));
  return ctx.Render("admin/moving",
                    Value::Map({{"section", "moving"},
                                {"done", std::string(done)},
                                {"lines", Value::List(std::move(values))},
                                {"error", std::move(error)}}),
                    kLayout);
}

models::ImportOptions OptionsOf(const platform::http::Ctx& ctx) {
  return {.dry_run = ctx.FormValue("dry_run") == "on",
          .announce_new_publications = ctx.FormValue("announce") == "on"};
}

// The page again, 503, while another import or export runs.
Status AnswerBusy(platform::http::Ctx& ctx, std::string_view done) {
  ctx.SetStatus(503);
  ctx.SetHeader("Retry-After", "5");
  return RenderPage(ctx, done, {}, std::string(kBusy));
}

// The import's outcome on the page: its summary, or why it failed (422 for the file's fault,
// 503 while another one runs); an error of the server itself goes to the error handler.
Status Answer(platform::http::Ctx& ctx, std::string_view done,
              const Result<models::ImportSummary>& summary, bool dry_run) {
  if (summary) return RenderPage(ctx, done, moving::SummaryLines(*summary, dry_run), "");
  const auto& error = summary.error();
  if (platform::error::Is(error, interfaces::ErrUnavailable())) return AnswerBusy(ctx, done);
  if (interfaces::IsUnreachable(error) || error == interfaces::ErrCancelled()) return Fail(error);
  ctx.SetStatus(422);
  return RenderPage(ctx, done, {}, "Ничего не изменено: " + error.Text());
}

// The one file of the form's field "file", or the refusal already answered.
Result<std::optional<platform::http::FormFile>> SentFile(platform::http::Ctx& ctx,
                                                         std::string_view done) {
  auto file = platform::http::FormFileOf(ctx, "file");
  if (!file) return Fail(platform::http::NewError(400, file.error().Text()));
  if (!*file || (*file)->content.empty()) {
    ctx.SetStatus(422);
    if (auto st = RenderPage(ctx, done, {}, std::string(kNoFile)); !st) return Fail(st.error());
    return std::optional<platform::http::FormFile>();
  }
  return file;
}

// An import of the one file the form sent, run by `run` (a member of the moving service).
using OneFileImport = Result<models::ImportSummary> (interfaces::Moving::*)(
    const platform::async::Context&, std::string_view, const models::ImportOptions&) const;

platform::http::Handler OneFileImportHandler(Provider provider, std::string_view done,
                                             OneFileImport run) {
  return [provider, done, run](platform::http::Ctx& ctx) -> Status {
    auto file = SentFile(ctx, done);
    if (!file) return Fail(file.error());
    if (!*file) return {};
    const auto options = OptionsOf(ctx);
    return Answer(
        ctx, done,
        std::invoke(run, *provider->GetMovingService(), ctx.Context(), (*file)->content, options),
        options.dry_run);
  };
}

}  // namespace

platform::http::Handler MovingHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status { return RenderPage(ctx, "", {}, ""); };
}

platform::http::Handler ImportWordPressHandler(Provider provider) {
  return OneFileImportHandler(provider, "wordpress", &interfaces::Moving::ImportWordPress);
}

platform::http::Handler ImportMarkdownHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    auto files = platform::http::FormFilesOf(ctx, "files");
    if (!files) return Fail(platform::http::NewError(400, files.error().Text()));
    std::vector<interfaces::SentFile> sent;
    for (const auto& file : *files) {
      if (!file.filename.empty()) sent.push_back({file.filename, file.content});
    }
    if (sent.empty()) {
      ctx.SetStatus(422);
      return RenderPage(ctx, "markdown", {}, std::string(kNoFile));
    }
    const auto options = OptionsOf(ctx);
    return Answer(ctx, "markdown",
                  provider->GetMovingService()->ImportMarkdown(ctx.Context(), sent, options),
                  options.dry_run);
  };
}

platform::http::Handler RestoreArchiveHandler(Provider provider) {
  return OneFileImportHandler(provider, "archive", &interfaces::Moving::RestoreArchive);
}

platform::http::Handler ExportHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    auto archive = provider->GetMovingService()->Export(ctx.Context(), kMostDownload);
    if (!archive) {
      if (platform::error::Is(archive.error(), interfaces::ErrUnavailable())) {
        return AnswerBusy(ctx, "");
      }
      return Fail(archive.error());
    }
    const auto today = platform::time::Now().Local();
    char name[64];
    std::snprintf(name, sizeof name, "quorvale-%04d-%02d-%02d.tar.gz", today.year, today.month,
                  today.day);
    ctx.SetHeader("Content-Disposition", std::string("attachment; filename=\"") + name + "\"");
    return ctx.Send(*archive, "application/gzip");
  };
}

}  // namespace blog::services::handler::admin
