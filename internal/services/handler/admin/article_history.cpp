/*
 * Gathers what the article editor shows of past saves and copies an old revision back into the
 * form. ReadHistory builds a fresh EditorHistory from two repositories, while LoadRevision fills
 * only the loaded record of a history it is given. So ReadHistory comes first: assigning its
 * result afterwards would wipe the loaded record.
 */
#include "internal/services/handler/admin/article_history.h"

#include <vector>

#include "internal/helpers/datetime/datetime.h"
#include "internal/interfaces/article_source_repository.h"
#include "internal/interfaces/revision_repository.h"
#include "internal/services/handler/admin/common.h"
#include "internal/services/handler/not_found.h"

namespace blog::services::handler::admin {

using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;
using platform::tmpl::Value;

namespace {

// Whatever is not kMarkdown is labelled HTML, so a new format needs its own branch here.
std::string_view FormatLabel(models::SourceFormat format) {
  return format == models::SourceFormat::kMarkdown ? "Markdown" : "HTML";
}

}  // namespace

Result<EditorHistory> ReadHistory(const interfaces::ServiceProvider& provider,
                                  const platform::async::Context& ctx, std::int64_t id) {
  EditorHistory history;
  auto saved = provider.GetArticleSourceRepository()->SavedAt(ctx, id);
  // An article without a source is normal: ErrNotFound leaves saved_at empty and the revisions are
  // still read. Other errors end the call.
  if (saved) {
    history.saved_at = saved->Format();
  } else if (saved.error() != interfaces::ErrNotFound()) {
    return Fail(saved.error());
  }
  auto revisions = provider.GetRevisionRepository()->List(ctx, id);
  if (!revisions) return Fail(revisions.error());
  std::vector<Value> items;
  items.reserve(revisions->size());
  for (const models::Revision& r : *revisions) {
    // For article 7 and revision 12 the URL is "/admin/article/edit/7?revision=12".
    items.push_back(Value::Record({{"ID", r.ID},
                                   {"SavedAt", helpers::datetime::FormatDateTimeStr(r.SavedAt)},
                                   {"At", r.SavedAt.Format()},
                                   {"Title", r.Title},
                                   {"Format", FormatLabel(r.Body.Format)},
                                   {"URL", "/admin/article/edit/" + std::to_string(id) +
                                               "?revision=" + std::to_string(r.ID)}}));
  }
  history.revisions = Value::List(std::move(items));
  return history;
}

Status LoadRevision(const interfaces::ServiceProvider& provider,
                    const platform::async::Context& ctx, std::int64_t id, std::string_view revision,
                    models::ArticleForm& form, EditorHistory& history) {
  // Text that is not a number gets the same not-found error as an unknown revision, not ParseID's
  // message.
  auto revision_id = ParseID(revision);
  if (!revision_id) return Fail(platform::http::ErrNotFound());
  // The form and the history are written only after this lookup succeeds, so a failure leaves both
  // as they were.
  auto found = provider.GetRevisionRepository()->Get(ctx, id, *revision_id);
  if (!found) return Fail(NotFoundAs404(found.error()));
  form.Title = found->Title;
  form.Format = models::FormatName(found->Body.Format);
  // The text is moved out of found, so it must not be read below; Title was copied and is still
  // there.
  form.Text = std::move(found->Body.Text);
  history.loaded = Value::Record({{"SavedAt", helpers::datetime::FormatDateTimeStr(found->SavedAt)},
                                  {"At", found->SavedAt.Format()},
                                  {"Title", found->Title}});
  return {};
}

}  // namespace blog::services::handler::admin
