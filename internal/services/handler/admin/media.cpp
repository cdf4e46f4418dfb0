// The uploaded pictures in the administration: the library (page and JSON), uploads, the
// alternative texts and removal of unused files.

#include <cstdio>
#include <string>
#include <vector>

#include "internal/helpers/datetime/datetime.h"
#include "internal/interfaces/media_library.h"
#include "internal/services/editor/editor.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/common.h"
#include "internal/services/handler/admin/media_json.h"
#include "internal/services/handler/admin/notice.h"
#include "internal/services/media/address.h"
#include "platform/digest/sha256.h"
#include "platform/http/ctx.h"
#include "platform/http/form_file.h"
#include "platform/tmpl/value.h"
#include "platform/validate/utf8.h"

namespace blog::services::handler::admin {

using interfaces::MediaDeletion;
using interfaces::UploadRefusal;
using platform::error::Fail;
using platform::error::Status;
using platform::tmpl::Value;

namespace {

// Shown when the request carries no file or an empty file field.
constexpr std::string_view kNoFile = "Выберите файл картинки для загрузки.";
constexpr std::string_view kNoSpaceUpload =
    "Картинка не загружена: на сервере базы данных закончилось место на диске.";

// "512 Б", "12,3 КБ", "3,8 МБ".
std::string SizeText(std::int64_t bytes) {
  // Units step by 1024: 12595 bytes are 12.2998 and print as "12,3 КБ". Just under a megabyte the
  // unit is still KB, so 1048575 bytes print as "1024,0 КБ".
  if (bytes < 1024) return std::to_string(bytes) + " Б";
  const bool mega = bytes >= 1024 * 1024;
  const double value = static_cast<double>(bytes) / (mega ? 1024.0 * 1024.0 : 1024.0);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  std::string text(buf);
  // Russian text takes a decimal comma. If the C locale already printed one, no dot is found and
  // the text stays as it is.
  if (const auto dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
  return text + (mega ? " МБ" : " КБ");
}

// The facts of one picture as the page and the JSON show them.
MediaFacts FactsOf(const models::MediaEntry& entry) {
  MediaFacts facts;
  facts.entry = entry;
  facts.size_text = SizeText(entry.Size);
  facts.uploaded = helpers::datetime::FormatDateStr(entry.UploadedAt);
  // A width of zero stands for unknown dimensions and gives an empty text instead of "0 × 0".
  facts.dimensions =
      entry.Width > 0 ? std::to_string(entry.Width) + " × " + std::to_string(entry.Height) : "";
  // Without a thumbnail width there is no smaller copy to point at, so the picture's own address
  // serves as its thumbnail.
  facts.thumb =
      entry.ThumbWidth > 0 ? media::CopyURL(entry.Hash, entry.ThumbWidth, "image/webp") : entry.URL;
  return facts;
}

Value FileValue(const MediaFacts& facts) {
  const models::MediaEntry& entry = facts.entry;
  std::vector<Value> uses;
  // Each use becomes a record with the ID and Title of its item; a picture nobody uses gets an
  // empty list.
  uses.reserve(entry.UsedBy.size());
  for (const auto& use : entry.UsedBy) {
    uses.push_back(Value::Record({{"ID", use.ID}, {"Title", use.Title}}));
  }
  return Value::Record({
      {"Hash", entry.Hash},
      {"URL", entry.URL},
      {"Thumb", facts.thumb},
      {"Name", entry.Name},
      {"Type", entry.Type},
      {"Size", entry.Size},
      {"SizeText", facts.size_text},
      {"Dimensions", facts.dimensions},
      {"Alt", entry.Alt},
      {"UploadedAt", facts.uploaded},
      {"UsedBy", Value::List(std::move(uses))},
  });
}

// Whether `name` holds `query`, letters compared by their simple upper case (Latin and
// Cyrillic alike).
bool NameHolds(std::string_view name, std::string_view query) {
  // Decodes to whole code points before comparing, so a match cannot begin inside a multi-byte
  // letter, and "фот" is found in "Фото.png". The index moves by the decoded size, not by one
  // byte.
  auto upper = [](std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
      const auto decoded = platform::validate::DecodeAt(text, i);
      out += platform::validate::SimpleUpper(decoded.code_point);
      i += decoded.size;
    }
    return out;
  };
  return upper(name).find(upper(query)) != std::u32string::npos;
}

// The library's pictures, newest first, whose name holds the query "q" (all without one).
platform::error::Result<std::vector<MediaFacts>> Library(platform::http::Ctx& ctx,
                                                         const interfaces::MediaLibrary& library) {
  auto files = library.List(ctx.Context());
  if (!files) return Fail(files.error());
  const std::string query = ctx.Query("q");
  std::vector<MediaFacts> out;
  out.reserve(files->size());
  for (const auto& entry : *files) {
    // The filter runs here over the complete list, which keeps its order; facts are made only for
    // the pictures that pass.
    if (query.empty() || NameHolds(entry.Name, query)) out.push_back(FactsOf(entry));
  }
  return out;
}

// The media page (template "admin/media"; keys "files", "query", "notice", "error",
// "section").
Status RenderMediaPage(platform::http::Ctx& ctx, const interfaces::MediaLibrary& library,
                       std::string notice, std::string error) {
  // Library reads "q" from the request itself; the same text goes to the template below, so the
  // page can show what it was filtered by.
  auto files = Library(ctx, library);
  if (!files) return Fail(files.error());
  std::vector<Value> rows;
  rows.reserve(files->size());
  for (const auto& facts : *files) rows.push_back(FileValue(facts));
  return ctx.Render("admin/media",
                    Value::Map({{"files", Value::List(std::move(rows))},
                                {"query", ctx.Query("q")},
                                {"notice", std::move(notice)},
                                {"error", std::move(error)},
                                {"section", "media"}}),
                    kLayout);
}

bool WantsJSON(const platform::http::Ctx& ctx) {
  return ctx.Header("Accept").find("application/json") != std::string_view::npos;
}

// The switch names its cases and has no default, so a compiler can warn about a new refusal. What
// breaks out of it ends as 415, an unsupported type.
int StatusOf(UploadRefusal why) {
  switch (why) {
    case UploadRefusal::kTooLarge:
      return 413;
    case UploadRefusal::kTooSlow:
      return 422;
    case UploadRefusal::kBusy:
      return 503;
    case UploadRefusal::kNone:
    case UploadRefusal::kNoPicture:
      break;
  }
  return 415;
}

}  // namespace

platform::http::Handler MediaHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    const auto& library = *provider->GetMediaLibrary();
    // TakeNotice is called only for the page, so a JSON request does not use up a notice meant for
    // the next page view.
    if (!WantsJSON(ctx)) return RenderMediaPage(ctx, library, TakeNotice(ctx), "");
    auto files = Library(ctx, library);
    if (!files) return Fail(files.error());
    return ctx.Send(LibraryJSON(*files), "application/json");
  };
}

// Every way through ends in one of three places: an error returned, a refusal with its status, or
// a stored picture. Refusals and successes each answer as JSON or as a page, depending on
// WantsJSON.
platform::http::Handler UploadMediaHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    const auto& library = *provider->GetMediaLibrary();
    auto file = platform::http::FormFileOf(ctx, "file");
    // A body that breaks its own boundary is the client's fault, not the server's.
    if (!file) return Fail(platform::http::NewError(400, file.error().Text()));
    // Starts out as the "no file" refusal with status 400, which stands unless an upload is tried
    // below.
    interfaces::UploadOutcome outcome{.Stored = std::nullopt, .Refusal = std::string(kNoFile)};
    int refusal = 400;
    // A file field left empty sends a part without a name and without bytes.
    if (*file && !((*file)->filename.empty() && (*file)->content.empty())) {
      // The content is copied into a string of its own and the name is moved away, so the file's
      // name must not be read after this call.
      auto uploaded = library.Upload(ctx.Context(), std::string((*file)->content),
                                     std::move((*file)->filename));
      if (uploaded) {
        outcome = std::move(*uploaded);
        // Set for a stored picture too, but read only when Stored is empty.
        refusal = StatusOf(outcome.Why);
      } else if (KeepFormForNoSpace(*provider, ctx, uploaded.error())) {
        // KeepFormForNoSpace has already reported the error and set 507. The number is repeated
        // because SetStatus below would otherwise put 400 over it.
        outcome.Refusal = kNoSpaceUpload;
        refusal = 507;
      } else {
        return Fail(uploaded.error());
      }
    }
    if (!outcome.Stored) {
      // The status and the header are set ahead of the body, for the JSON and the page alike.
      ctx.SetStatus(refusal);
      // Busy is the server's state, not the picture's: the same upload a moment later works.
      if (outcome.Why == UploadRefusal::kBusy) ctx.SetHeader("Retry-After", "5");
      if (WantsJSON(ctx)) return ctx.Send(ErrorJSON(outcome.Refusal), "application/json");
      return RenderMediaPage(ctx, library, "", outcome.Refusal);
    }
    if (WantsJSON(ctx)) return ctx.Send(UploadJSON(*outcome.Stored), "application/json");
    // The notice is left for the page that the redirect leads to, where MediaHandler takes it. A
    // file that was already in the library is no error and only gets a different notice.
    SetNotice(ctx, outcome.Stored->New ? Notice::kMediaUploaded : Notice::kMediaKnown,
              outcome.Stored->URL);
    return ctx.Redirect("/admin/media");
  };
}

platform::http::Handler MediaAltHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    const std::string hash(ctx.Params("hash"));
    // Text that cannot be a SHA-256 in hex is answered as not found before anything is looked up.
    if (!platform::digest::IsSHA256Hex(hash)) return Fail(platform::http::ErrNotFound());
    const std::string alt = ctx.FormValue("alt");
    // The result has two layers: an error of the call, then an empty value when there is no such
    // picture, which becomes a 404. Only past both checks may **saved be read.
    auto saved = editor::SetMediaAlt(*provider, ctx.Context(), hash, alt);
    if (!saved) return Fail(saved.error());
    if (!*saved) return Fail(platform::http::ErrNotFound());
    // The answer carries the text that SetMediaAlt returned, not the one posted, so the client
    // should show this one.
    if (WantsJSON(ctx)) return ctx.Send(AltJSON(hash, **saved), "application/json");
    SetNotice(ctx, Notice::kMediaAltSaved, hash);
    return ctx.Redirect("/admin/media");
  };
}

platform::http::Handler DeleteMediaHandler(Provider provider) {
  return [provider](platform::http::Ctx& ctx) -> Status {
    const std::string hash(ctx.Params("hash"));
    if (!platform::digest::IsSHA256Hex(hash)) return Fail(platform::http::ErrNotFound());
    // A picture in use or already gone is an outcome, not an error: the owner is sent back to the
    // library with a notice. Only a failed call returns an error.
    auto outcome = editor::DeleteMedia(*provider, ctx.Context(), hash);
    if (!outcome) return Fail(outcome.error());
    // Any outcome besides kDeleted and kInUse is reported as missing, so a new one needs its own
    // branch.
    const Notice said = *outcome == MediaDeletion::kDeleted ? Notice::kMediaDeleted
                        : *outcome == MediaDeletion::kInUse ? Notice::kMediaInUse
                                                            : Notice::kMediaMissing;
    SetNotice(ctx, said, hash);
    return ctx.Redirect("/admin/media");
  };
}

}  // namespace blog::services::handler::admin
