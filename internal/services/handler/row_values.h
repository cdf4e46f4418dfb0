#pragma once
// The view records of articles, previews and tags made straight from views of their rows
// (internal/models/row_views.h), with no record in between: the same fields under the same
// names, with the same texts, as ToValue of the mapper's view records (view_values.h,
// internal/mapper). The texts are copied into `texts`, so the values outlive the views.
// Pure functions; the results belong to the caller.

#include "internal/models/row_views.h"
#include "platform/tmpl/text_arena.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler {

platform::tmpl::Value ToValue(const models::ArticleView& article, platform::tmpl::TextArena& texts);
platform::tmpl::Value ToValue(const models::ArticlePreviewView& preview,
                              platform::tmpl::TextArena& texts);
platform::tmpl::Value ToValue(const models::TagView& tag, platform::tmpl::TextArena& texts);

}  // namespace blog::services::handler
