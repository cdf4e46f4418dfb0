// The uploaded pictures in the administration: the list, uploads and removal of unused files.

#include <cstdio>
#include <string>
#include <vector>

#include "internal/helpers/datetime/datetime.h"
#include "internal/interfaces/media_library.h"
#include "internal/services/editor/editor.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/common.h"
#include "internal/services/handler/admin/notice.h"
#include "platform/digest/sha256.h"
#include "platform/http/ctx.h"
#include "platform/http/form_file.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler::admin {

using interfaces::MediaDeletion;
using platform::error::Fail;
using platform::error::Status;
using platform::tmpl::Value;

namespace {

constexpr std::string_view kNoFile = "Выберите файл картинки для загрузки.";
constexpr std::string_view kNoSpaceUpload =
    "Картинка не загружена: на сервере базы данных закончилось место на диске.";

// "512 Б", "12,3 КБ", "3,8 МБ".
std::string SizeText(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " Б";
  const bool mega = bytes >= 1024 * 1024;
  const double value = static_cast<double>(bytes) / (mega ? 1024.0 * 1024.0 : 1024.0);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  std::string text(buf);
  if (const auto dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
  return text + (mega ? " МБ" : " КБ");
}

Value FileValue(const models::MediaEntry& entry) {
  std::vector<Value> uses;
  uses.reserve(entry.UsedBy.size());
  for (const auto& use : entry.UsedBy) {
    uses.push_back(Value::Record({{"ID", use.ID}, {"Title", use.Title}}));
  }
  return Value::Record({
      {"Hash", entry.Hash},
      {"URL", entry.URL},
      {"Type", entry.Type},
      {"Size", entry.Size},
      {"SizeText", SizeText(entry.Size)},
      {"UploadedAt", helpers::datetime::FormatDateStr(entry.UploadedAt)},
      {"UsedBy", Value::List(std::move(uses))},
  });
}

// The media page (template "admin/media"; keys "files", "notice", "error", "section").
Status RenderMediaPage(platform::http::Ctx& ctx, const interfaces::MediaLibrary& library,
                       std::string notice, std::string error) {
  auto files = library.List(ctx.Context());
  if (!files) return Fail(files.error());
  std::vector<Value> rows;
  rows.reserve(files->size());
  for (const auto& entry : *files) rows.push_back(FileValue(entry));
  return ctx.Render("admin/media",
                    Value::Map({{"files", Value::List(std::move(rows))},
                                {"notice", std::move(notice)},
                                {"error", std::move(error)},
                                {"section", "media"}}),
                    kLayout);
}

// A JSON text of `text`, whose characters are the library's own (messages, hex, addresses).
std::string JSONString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out + "\"";
}

bool WantsJSON(const platform::http::Ctx& ctx) {
  return ctx.Header("Accept").find("application/json") != std::string_view::npos;
}

// The editor's uploads ask for JSON: {"url", "hash", "type", "size", "new"}, or {"error"}
// with 400 (no file), 415 (not an accepted picture) or 507 (the database's disk is full).
Status AnswerJSON(platform::http::Ctx& ctx, const interfaces::UploadOutcome& outcome, int refusal) {
  if (!outcome.Stored) {
    ctx.SetStatus(refusal);
    return ctx.Send("{\"error\":" + JSONString(outcome.Refusal) + "}", "application/json");
  }
  const auto& s = *outcome.Stored;
  return ctx.Send("{\"url\":" + JSONString(s.URL) + ",\"hash\":" + JSONString(s.Hash) +
                      ",\"type\":" + JSONString(s.Type) + ",\"size\":" + std::to_string(s.Size) +
                      ",\"new\":" + (s.New ? "true" : "false") + "}",
                  "application/json");
}

}  // namespace

platform::http::Handler MediaHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    return RenderMediaPage(ctx, *provider->GetMediaLibrary(), TakeNotice(ctx), "");
  };
}

platform::http::Handler UploadMediaHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    const auto& library = *provider->GetMediaLibrary();
    auto file = platform::http::FormFileOf(ctx, "file");
    // A body that breaks its own boundary is the client's fault, not the server's.
    if (!file) return Fail(platform::http::NewError(400, file.error().Text()));
    interfaces::UploadOutcome outcome{.Stored = std::nullopt, .Refusal = std::string(kNoFile)};
    int refusal = 400;
    // A file field left empty sends a part without a name and without bytes.
    if (*file && !((*file)->filename.empty() && (*file)->content.empty())) {
      auto uploaded = library.Upload(ctx.Context(), (*file)->content);
      if (uploaded) {
        outcome = std::move(*uploaded);
        refusal = 415;
      } else if (KeepFormForNoSpace(*provider, ctx, uploaded.error())) {
        outcome.Refusal = kNoSpaceUpload;
        refusal = 507;
      } else {
        return Fail(uploaded.error());
      }
    }
    if (WantsJSON(ctx)) return AnswerJSON(ctx, outcome, refusal);
    if (!outcome.Stored) {
      ctx.SetStatus(refusal);
      return RenderMediaPage(ctx, library, "", outcome.Refusal);
    }
    SetNotice(ctx, outcome.Stored->New ? Notice::kMediaUploaded : Notice::kMediaKnown,
              outcome.Stored->URL);
    return ctx.Redirect("/admin/media");
  };
}

platform::http::Handler DeleteMediaHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    const std::string hash(ctx.Params("hash"));
    if (!platform::digest::IsSHA256Hex(hash)) return Fail(platform::http::ErrNotFound());
    auto outcome = editor::DeleteMedia(*provider, ctx.Context(), hash);
    if (!outcome) return Fail(outcome.error());
    const Notice said = *outcome == MediaDeletion::kDeleted ? Notice::kMediaDeleted
                        : *outcome == MediaDeletion::kInUse ? Notice::kMediaInUse
                                                            : Notice::kMediaMissing;
    SetNotice(ctx, said, hash);
    return ctx.Redirect("/admin/media");
  };
}

}  // namespace blog::services::handler::admin
