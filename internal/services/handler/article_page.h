#pragma once
// The article page's render map, shared by the public page (published articles, cached) and
// the owner's preview in the administration (any article, never cached).

#include "internal/interfaces/service_provider.h"
#include "internal/models/article.h"
#include "internal/services/handler/origin.h"
#include "platform/async/context.h"
#include "platform/error/error.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler {

// The map of template "article" for `article` (article_reads.h): its view record and what the
// page shows around it, read by the article's URL (the first error is returned unchanged).
// With `preview`, the page's robots text is "noindex, nofollow" and the map carries "preview",
// a record of Draft (the article is unpublished) and EditURL (its editor), which the layout
// shows as a band over the page.
platform::error::Result<platform::tmpl::Value> BuildArticleMap(
    const interfaces::ServiceProvider& provider, const platform::async::Context& context,
    const models::Article& article, const Origin& origin, bool preview);

}  // namespace blog::services::handler
