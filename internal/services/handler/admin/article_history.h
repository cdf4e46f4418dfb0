#pragma once
// What the article editor shows of an article's history: its revisions, the one loaded into
// the form, and when its source was last saved (for the browser's autosave to tell a newer
// unsaved copy). Internal to this module.

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/interfaces/service_provider.h"
#include "internal/models/article_form.h"
#include "platform/async/context.h"
#include "platform/error/error.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler::admin {

struct EditorHistory {
  // Newest first, records of ID, SavedAt ("5 марта 2027, 14:30"), At (its RFC 3339 time),
  // Title, Format ("Markdown", "HTML") and URL (the editor with the revision loaded).
  platform::tmpl::Value revisions = platform::tmpl::Value::List({});
  // The revision loaded into the form (SavedAt, At, Title); null when none is.
  platform::tmpl::Value loaded;
  // RFC 3339 time of the source's last save; empty when the article has no source yet.
  std::string saved_at;
};

// The history of article `id`. Errors: the reads'.
platform::error::Result<EditorHistory> ReadHistory(const interfaces::ServiceProvider& provider,
                                                   const platform::async::Context& ctx,
                                                   std::int64_t id);

// Puts the title and the body of revision `revision` (decimal text, as the query gives it) of
// article `id` into `form` and describes it in history.loaded; nothing is stored. Errors: the
// framework's not-found error when the article has no such revision, the read's others.
platform::error::Status LoadRevision(const interfaces::ServiceProvider& provider,
                                     const platform::async::Context& ctx, std::int64_t id,
                                     std::string_view revision, models::ArticleForm& form,
                                     EditorHistory& history);

}  // namespace blog::services::handler::admin
