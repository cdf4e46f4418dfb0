#pragma once
// What search engines read of a page beyond its head: schema.org data as JSON-LD, which the
// layout writes in <script type="application/ld+json"> from the map's "structuredData" (the
// template engine writes a map there as a JSON object, escaped so that no text can end the
// script).
//
// Pure functions; the values belong to the caller.

#include <string>

#include "internal/interfaces/env.h"
#include "internal/services/handler/origin.h"
#include "platform/tmpl/value.h"

namespace blog::services::handler {

// An article as a BlogPosting: every text as the page shows it; absolute addresses; RFC 3339
// times.
struct Posting {
  std::string headline, url, published, modified, image, description, keywords;
};
platform::tmpl::Value BlogPostingData(const Posting& posting, const interfaces::Env& env,
                                      const Origin& origin);

// The site as a Blog (the main page).
platform::tmpl::Value BlogData(const interfaces::Env& env, const Origin& origin);

}  // namespace blog::services::handler
