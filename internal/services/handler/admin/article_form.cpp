/*
 * Turns a posted editor body into what a save needs, and a stored article back into a form. For a
 * post, the body is decoded first with its date kept as text, then the date is parsed, the form's
 * rules run, and the format, URL and tags are checked. What the owner can mend gathers in one
 * message map, so a single answer can show several faults; an error ends the work at once and
 * drops the messages gathered so far.
 */
#include "internal/services/handler/admin/article_form.h"

#include <string>

#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/article_source_repository.h"
#include "internal/mapper/article/article.h"
#include "platform/record/fields.h"
#include "platform/time/time.h"

namespace blog::services::handler::admin {

using platform::error::Fail;
using platform::error::Result;

namespace {

constexpr std::string_view kFormatKey = "ArticleForm.Format";
constexpr std::string_view kPublishTimeKey = "ArticleForm.PublishTime";
constexpr std::string_view kPublishTimeMessage =
    "Дата публикации не распознана: нужны дата и время, например 2026-12-20T10:30:00+03:00";

// The body decoded into `form`, with publish_time taken as text: an unreadable date is the
// owner's to mend, so it may not lose the rest of what was typed. Returns that text (the
// last value posted; nothing when the field was not posted).
Result<std::optional<std::string>> DecodeBody(platform::http::Ctx& ctx, models::ArticleForm& form) {
  std::vector<std::string> times;
  std::vector<platform::record::FieldRef> fields = platform::record::Bind(form);
  for (auto& field : fields) {
    // Points the binding at a local list instead of the form's time field, so the parser accepts
    // any text here and form.PublishTime stays as the caller left it.
    if (field.form == "publish_time") field.target = &times;
  }
  if (auto st = ctx.BodyParser(std::span<const platform::record::FieldRef>(fields)); !st) {
    return Fail(st.error());
  }
  if (times.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(times.back()));
}

}  // namespace

Result<PostedArticle> DecodeArticleForm(platform::http::Ctx& ctx, const FormChecker& checker,
                                        const interfaces::ServiceProvider& provider,
                                        models::ArticleForm& form,
                                        std::optional<std::int64_t> own_id) {
  auto time_text = DecodeBody(ctx, form);
  if (!time_text) return Fail(time_text.error());
  bool unreadable_time = false;
  if (*time_text) {
    auto parsed = platform::time::ParseRFC3339(**time_text);
    // Has to be set before CheckForm, whose rule looks at the form's time.
    if (parsed) form.PublishTime = *parsed;
    // An empty value reads as the zero time, which the rule below names as missing.
    unreadable_time = !parsed && !(*time_text)->empty();
  }

  PostedArticle posted;
  auto messages = CheckForm(checker, form);
  if (!messages) return Fail(messages.error());
  posted.messages = std::move(*messages);
  // Added after the move above, which would otherwise wipe it; it replaces whatever the rules said
  // under the same key.
  if (unreadable_time) posted.messages[std::string(kPublishTimeKey)] = kPublishTimeMessage;
  if (form.Format.empty()) form.Format = models::FormatName(models::SourceFormat::kHTML);
  form.Text = WithLF(form.Text);
  if (auto format = models::ParseFormat(form.Format)) {
    // Copied after the line breaks are normalised, so the source to store and the text shown again
    // are the same.
    posted.source = {*format, form.Text};
  } else {
    posted.messages[std::string(kFormatKey)] = kFormatMessage;
  }

  auto holder = provider.GetArticleRepository()->GetByURL(ctx.Context(), form.URL);
  // An empty own_id differs from every id. With holder 7, own_id 7 passes, while own_id 9 or none
  // gives the message.
  if (holder && holder->ID != own_id) posted.messages[std::string(kURLKey)] = kURLTaken;
  auto ids = ParseTagIDs(form.Tags);
  if (!ids) return Fail(ids.error());
  posted.tag_ids = std::move(*ids);
  // Repeats collapse here but not in tag_ids: 3, 3, 5 gives three ids and two marks.
  for (std::int64_t tag_id : posted.tag_ids) form.ActiveTags[tag_id] = true;
  return posted;
}

Result<models::ArticleForm> StoredArticleForm(const interfaces::ServiceProvider& provider,
                                              const platform::async::Context& ctx,
                                              const models::Article& article,
                                              const std::vector<models::Tag>& tags) {
  models::ArticleForm form = mapper::article::ConvertArticleModelToForm(article, tags);
  auto source = provider.GetArticleSourceRepository()->Get(ctx, article.ID);
  if (source) {
    form.Text = std::move(source->Body.Text);
    form.Format = models::FormatName(source->Body.Format);
    return form;
  }
  // Only a missing source falls back to the article's own text; after another failure that
  // fallback could pass HTML off as what the owner wrote, and the next save would store it.
  if (source.error() != interfaces::ErrNotFound()) return Fail(source.error());
  form.Format = models::FormatName(models::SourceFormat::kHTML);
  return form;
}

}  // namespace blog::services::handler::admin
