// The tag editor: adding a tag and changing a stored one.

#include <optional>
#include <string>

#include "internal/interfaces/tag_repository.h"
#include "internal/mapper/tag/tag.h"
#include "internal/models/tag_form.h"
#include "internal/services/editor/editor.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/common.h"
#include "internal/services/handler/admin/notice.h"
#include "internal/services/handler/view_values.h"
#include "platform/http/ctx.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler::admin {

using helpers::validate::Messages;
using platform::error::Fail;
using platform::error::Status;
using platform::tmpl::Value;

namespace {

constexpr std::string_view kURLTaken = "Тег с данным URL уже существует";
constexpr std::string_view kURLKey = "TagForm.URL";

// `failure`: what kept the form from being stored, when it was not the fields (empty: none).
Status RenderTagEditor(platform::http::Ctx& ctx, const models::TagForm& form,
                       const Messages& messages, std::string_view failure, std::string_view title) {
  return ctx.Render("admin/tag_edit",
                    Value::Map({
                        {"form", ToValue(form)},
                        {"errors", ToValue(messages)},
                        {"failure", failure},
                        {"section", "tag"},
                        {"title", title},
                    }),
                    kLayout);
}

// Decodes the posted fields over `form` and collects the messages: the validator's, then a
// URL that a tag other than `own_id` holds (none: every stored tag is another). The
// lookup's errors are not looked at: they count as a free URL.
platform::error::Result<Messages> DecodeAndCheck(platform::http::Ctx& ctx,
                                                 const FormChecker& checker,
                                                 const interfaces::TagRepository& tags,
                                                 models::TagForm& form,
                                                 std::optional<std::int64_t> own_id) {
  if (auto st = ctx.BodyParser(form); !st) return Fail(st.error());
  auto messages = CheckForm(checker, form);
  if (!messages) return Fail(messages.error());
  auto holder = tags.GetByURL(ctx.Context(), form.URL);
  if (holder && holder->ID != own_id) {
    (*messages)[std::string(kURLKey)] = std::string(kURLTaken);
  }
  return messages;
}

// The outcome of a tag save: done; or shown again, with the URL message because another tag
// took the URL after the check (the message the check itself gives), or with the message of
// a full disk in `failure`; or an error.
platform::error::Result<bool> Saved(const Provider& provider, platform::http::Ctx& ctx,
                                    const Status& saved, Messages& messages,
                                    std::string_view& failure) {
  if (saved) return true;
  if (KeepFormForNoSpace(*provider, ctx, saved.error())) {
    failure = kNoSpaceMessage;
    return false;
  }
  if (saved.error() != interfaces::ErrURLTaken()) return Fail(saved.error());
  messages[std::string(kURLKey)] = std::string(kURLTaken);
  return false;
}

}  // namespace

platform::http::Handler AddTagHandler(Provider provider) {
  return [provider, checker = NewFormChecker()](platform::http::Ctx& ctx) -> Status {
    models::TagForm form;
    if (!*checker) return Fail(checker->error());
    Messages messages;
    std::string_view failure;

    if (ctx.Method() == "POST") {
      const auto& tags = provider->GetTagRepository();
      auto checked = DecodeAndCheck(ctx, **checker, *tags, form, std::nullopt);
      if (!checked) return Fail(checked.error());
      messages = std::move(*checked);
      if (messages.empty()) {
        auto saved = Saved(
            provider, ctx,
            editor::AddTag(*provider, ctx.Context(), mapper::tag::ConvertTagFormToModel(form)),
            messages, failure);
        if (!saved) return Fail(saved.error());
        if (*saved) {
          SetNotice(ctx, Notice::kTagAdded, form.Tag);
          return ctx.Redirect("/admin/tag");
        }
      }
    }
    return RenderTagEditor(ctx, form, messages, failure, "Добавление тега");
  };
}

platform::http::Handler EditTagHandler(Provider provider) {
  return [provider, checker = NewFormChecker()](platform::http::Ctx& ctx) -> Status {
    if (!*checker) return Fail(checker->error());
    Messages messages;
    std::string_view failure;
    auto id = ParseID(ctx.Params("id"));
    if (!id) return Fail(id.error());
    const auto& tags = provider->GetTagRepository();
    // A missing tag is the repository's not-found error, passed on as it came.
    auto stored = tags->GetByID(ctx.Context(), *id);
    if (!stored) return Fail(stored.error());
    models::TagForm form{*id, stored->Tag, stored->URL};

    if (ctx.Method() == "POST") {
      // Posted fields replace the stored values; a field left out keeps its stored value.
      auto checked = DecodeAndCheck(ctx, **checker, *tags, form, *id);
      if (!checked) return Fail(checked.error());
      messages = std::move(*checked);
      if (messages.empty()) {
        form.ID = *id;  // the row named by the path, whatever the body held
        auto saved = Saved(
            provider, ctx,
            editor::SaveTag(*provider, ctx.Context(), mapper::tag::ConvertTagFormToModel(form)),
            messages, failure);
        if (!saved) return Fail(saved.error());
        if (*saved) {
          SetNotice(ctx, Notice::kTagSaved, form.Tag);
          return ctx.Redirect("/admin/tag");
        }
      }
    }
    return RenderTagEditor(ctx, form, messages, failure, "Редактирование тега");
  };
}

}  // namespace blog::services::handler::admin
