/*
 * Assembles the schema.org maps for an article and for the main page. Both take the author and
 * publisher from the same two helpers, so the site describes itself alike on either page. Names
 * come from the settings and the site's address from the given origin.
 */
#include "internal/services/handler/structured_data.h"

#include <vector>

namespace blog::services::handler {

using platform::tmpl::Entry;
using platform::tmpl::Value;

namespace {

Value Author(const interfaces::Env& env) {
  return Value::Map({{"@type", "Person"}, {"name", env.GetSiteAuthor()}});
}

// The slash is added here, so `origin.url` is expected to come without one.
Value Publisher(const interfaces::Env& env, const Origin& origin) {
  return Value::Map(
      {{"@type", "Organization"}, {"name", env.GetSiteTitle()}, {"url", origin.url + "/"}});
}

}  // namespace

Value BlogPostingData(const Posting& p, const interfaces::Env& env, const Origin& origin) {
  // A vector and not a direct Value::Map, since optional entries are appended below.
  std::vector<Entry> entries{
      {"@context", "https://schema.org"},
      {"@type", "BlogPosting"},
      {"headline", p.headline},
      {"url", p.url},
      {"mainEntityOfPage", p.url},
      {"datePublished", p.published},
      {"dateModified", p.modified},
      {"image", p.image},
      {"author", Author(env)},
      {"publisher", Publisher(env, origin)},
      {"inLanguage", "ru"},
  };
  // Description and keywords are left out when empty; the entries above are written even if their
  // text is empty.
  if (!p.description.empty()) entries.emplace_back("description", p.description);
  if (!p.keywords.empty()) entries.emplace_back("keywords", p.keywords);
  return Value::Map(std::move(entries));
}

// The site image is made absolute here, whereas BlogPostingData takes `p.image` as it is and
// relies on its caller for that.
Value BlogData(const interfaces::Env& env, const Origin& origin) {
  return Value::Map({
      {"@context", "https://schema.org"},
      {"@type", "Blog"},
      {"name", env.GetSiteTitle()},
      {"description", env.GetSiteDescription()},
      {"url", origin.url + "/"},
      {"image", AbsoluteURL(origin, env.GetSiteImage())},
      {"author", Author(env)},
      {"publisher", Publisher(env, origin)},
      {"inLanguage", "ru"},
  });
}

}  // namespace blog::services::handler
