// The article editor: adding an article and changing a stored one, with its tag links.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/outbox_repository.h"
#include "internal/interfaces/tag_repository.h"
#include "internal/mapper/article/article.h"
#include "internal/mapper/tag/tag.h"
#include "internal/models/article_form.h"
#include "internal/services/announce/announce.h"
#include "internal/services/editor/editor.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/article_form.h"
#include "internal/services/handler/admin/article_history.h"
#include "internal/services/handler/admin/common.h"
#include "internal/services/handler/admin/notice.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/view_values.h"
#include "platform/http/ctx.h"
#include "platform/http/handler.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler::admin {

using helpers::validate::Messages;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;
using platform::tmpl::Value;

namespace {

// The editor's render map for `form` (null: no form record); `failure` what kept the form
// from being stored, when it was not the fields (empty: none); the article's history (an
// empty one for a new article).
Status RenderArticleEditor(platform::http::Ctx& ctx, const models::ArticleForm* form,
                           const Messages& messages, std::string_view failure, Value tags,
                           std::string_view title, bool show_apply, EditorHistory history,
                           Value announce) {
  Value schedule;
  if (form != nullptr && models::IsScheduled(*form, platform::time::Now())) {
    schedule = Schedule(form->PublishTime);
  }
  return ctx.Render("admin/article_edit",
                    Value::Map({
                        {"form", form != nullptr ? ToValue(*form) : Value()},
                        {"scheduled", std::move(schedule)},
                        {"errors", ToValue(messages)},
                        {"failure", failure},
                        {"tags", std::move(tags)},
                        {"section", "article"},
                        {"title", title},
                        {"show_apply", show_apply},
                        {"revisions", std::move(history.revisions)},
                        {"revision", std::move(history.loaded)},
                        {"savedAt", std::move(history.saved_at)},
                        {"announce", std::move(announce)},
                    }),
                    kLayout);
}

// Every stored tag as the editor's list of choices.
Result<Value> TagChoices(const interfaces::TagRepository& tags,
                         const platform::async::Context& context) {
  auto all = tags.GetAll(context);
  if (!all) return Fail(all.error());
  return ToList(mapper::tag::ConvertTagModelsToDTO(*all));
}

// The owner's "Разослать подписчикам" as posted: none when the form did not offer it.
std::optional<bool> PostedAnnounce(const platform::http::Ctx& ctx) {
  if (ctx.Method() != "POST" || ctx.FormValue("announce_offered").empty()) return std::nullopt;
  return ctx.FormValue("announce") == "on";
}

// The editor's "announce" record: offered while the article was never public on a site that
// announces (null otherwise), ticked as posted, else as stored (a new article: ticked).
Result<Value> AnnounceChoice(const interfaces::ServiceProvider& provider,
                             const platform::async::Context& context,
                             std::optional<std::int64_t> id, std::optional<bool> posted) {
  if (!announce::Announces(*provider.GetEnvService())) return Value();
  bool checked = posted.value_or(true);
  if (id) {
    auto choice = provider.GetOutboxRepository()->ChoiceOf(context, *id);
    if (!choice) return Fail(NotFoundAs404(choice.error()));
    if (choice->EverPublic) return Value();
    if (!posted) checked = choice->Announce;
  }
  return Value::Record({{"Checked", checked}});
}

}  // namespace

platform::http::Handler AddArticleHandler(Provider provider) {
  return [provider, checker = NewFormChecker()](platform::http::Ctx& ctx) -> Status {
    if (!*checker) return Fail(checker->error());
    Messages messages;
    std::string_view failure;
    models::ArticleForm form;
    // A new article is written in Markdown unless the owner chooses otherwise; a post
    // without the field is an HTML article, as posts always were.
    if (ctx.Method() != "POST") form.Format = models::FormatName(models::SourceFormat::kMarkdown);
    const platform::async::Context context = ctx.Context();
    auto choices = TagChoices(*provider->GetTagRepository(), context);
    if (!choices) return Fail(choices.error());

    if (ctx.Method() == "POST") {
      auto posted = DecodeArticleForm(ctx, **checker, *provider, form, std::nullopt);
      if (!posted) return Fail(posted.error());
      messages = std::move(posted->messages);
      if (messages.empty()) {
        auto id =
            editor::AddArticle(*provider, context, mapper::article::ConvertArticleFormToModel(form),
                               posted->source, posted->tag_ids, PostedAnnounce(ctx));
        if (id) {
          SetNotice(ctx, Notice::kArticleAdded, form.Title);
          return ctx.Redirect("/admin");
        }
        if (KeepFormForNoSpace(*provider, ctx, id.error())) {
          failure = kNoSpaceMessage;
        } else if (id.error() == interfaces::ErrURLTaken()) {
          // Another article took the URL after the check above: the check's own message.
          messages[std::string(kURLKey)] = kURLTaken;
        } else if (id.error() == interfaces::ErrTagGone()) {
          failure = kTagGoneMessage;
        } else {
          return Fail(id.error());
        }
      }
    }
    auto announce = AnnounceChoice(*provider, context, std::nullopt, PostedAnnounce(ctx));
    if (!announce) return Fail(announce.error());
    return RenderArticleEditor(ctx, &form, messages, failure, std::move(*choices),
                               "Добавление статьи", false, EditorHistory{}, std::move(*announce));
  };
}

platform::http::Handler EditArticleHandler(Provider provider) {
  return [provider, checker = NewFormChecker()](platform::http::Ctx& ctx) -> Status {
    if (!*checker) return Fail(checker->error());
    Messages messages;
    std::string_view failure;
    auto id = ParseID(ctx.Params("id"));
    if (!id) return Fail(id.error());
    const platform::async::Context context = ctx.Context();
    const auto& articles = provider->GetArticleRepository();
    const auto& tags = provider->GetTagRepository();

    auto stored = articles->GetByID(context, *id);
    if (!stored) return Fail(NotFoundAs404(stored.error()));
    // The current tags fill the form of a GET. A POST reads them inside its save instead,
    // under the article's lock, so that its link changes start from what is stored then.
    std::vector<models::Tag> current;
    if (ctx.Method() != "POST") {
      auto linked = tags->GetByArticleID(context, *id);
      if (!linked) return Fail(linked.error());
      current = std::move(*linked);
    }
    auto choices = TagChoices(*tags, context);
    if (!choices) return Fail(choices.error());

    std::optional<models::ArticleForm> shown;  // none for methods other than GET and POST
    if (ctx.Method() == "GET") {
      auto form = StoredArticleForm(*provider, context, *stored, current);
      if (!form) return Fail(form.error());
      shown = std::move(*form);
    } else if (ctx.Method() == "POST") {
      models::ArticleForm& form = shown.emplace();
      form.ID = *id;
      auto posted = DecodeArticleForm(ctx, **checker, *provider, form, *id);
      if (!posted) return Fail(posted.error());
      messages = std::move(posted->messages);
      if (messages.empty()) {
        form.ID = *id;  // the row named by the path, whatever the body held
        auto saved = editor::SaveArticle(*provider, context,
                                         mapper::article::ConvertArticleFormToModel(form),
                                         posted->source, posted->tag_ids, PostedAnnounce(ctx));
        if (saved) {
          std::string action = FirstNonEmptyFormValue(ctx, "action");
          if (action.empty()) action = "save";
          if (action == "save") {
            SetNotice(ctx, Notice::kArticleSaved, form.Title);
            return ctx.Redirect("/admin");
          }
          // Any other action stays on the page, showing what was just saved.
        } else if (saved.error() == interfaces::ErrURLTaken()) {
          messages[std::string(kURLKey)] = kURLTaken;
        } else if (saved.error() == interfaces::ErrTagGone()) {
          failure = kTagGoneMessage;
        } else if (KeepFormForNoSpace(*provider, ctx, saved.error())) {
          failure = kNoSpaceMessage;
        } else {
          // An article removed since it was read above is as missing as one never stored.
          return Fail(NotFoundAs404(saved.error()));
        }
      }
    }
    // Read after a save, so that the version it replaced is listed.
    auto history = ReadHistory(*provider, context, *id);
    if (!history) return Fail(history.error());
    if (const std::string revision = ctx.FormValue("revision");
        ctx.Method() == "GET" && !revision.empty()) {
      if (auto st = LoadRevision(*provider, context, *id, revision, *shown, *history); !st) {
        return st;
      }
    }
    // After a save that made it public, the choice is gone: what is stored decides.
    auto announce =
        AnnounceChoice(*provider, context, *id,
                       messages.empty() && failure.empty() ? std::nullopt : PostedAnnounce(ctx));
    if (!announce) return Fail(announce.error());
    return RenderArticleEditor(ctx, shown ? &*shown : nullptr, messages, failure,
                               std::move(*choices), "Редактирование статьи", true,
                               std::move(*history), std::move(*announce));
  };
}

}  // namespace blog::services::handler::admin
