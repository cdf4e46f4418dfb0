#pragma once
// `import wordpress FILE.xml [--media DIR]`: a WordPress export made this blog's articles and
// tags (import.h writes them). The file is read twice, one item at a time: first whole, so
// that a file that is not well-formed XML, not UTF-8 or not a WordPress export changes
// nothing and is named by its line and column, and to learn the attachments (a post's
// featured picture may come after it) and the site's time offset; then again, item by item,
// inside the import's transaction.
//
// Posts become articles: title; slug percent-decoded, kept when it passes the URL rules, else
// made from it (transliterated); the content as an HTML article (wp_content.h); the excerpt as
// the preview text; the GMT date as the publish time (a draft without one: its local date at
// the site's offset, learned from the other items, else UTC); status "publish" published,
// "future" published for its time (so scheduled), "draft", "pending" and "private" drafts;
// categories and tags its tags (merged by address, names kept); the featured picture its
// picture. Pages become drafts (counted). Attachments, menus, comments and other kinds are
// skipped and counted; items in the trash and auto-drafts are skipped with their reason.
// The origin recorded is the site's address and the post's id.

#include <string>

#include "internal/interfaces/service_provider.h"
#include "internal/services/moving/entry.h"
#include "internal/services/moving/import.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::services::moving {

struct WordPressOptions {
  std::string media;  // a copy of wp-content/uploads; empty: pictures keep their addresses
  ImportOptions import;
};

// Errors: the file's (open, XML, "not a WordPress export: ..."), then nothing has changed;
// WriteEntries' own.
platform::error::Result<Summary> ImportWordPress(const interfaces::ServiceProvider& provider,
                                                 const platform::async::Context& ctx,
                                                 const std::string& path,
                                                 const WordPressOptions& options,
                                                 const Progress& progress);

}  // namespace blog::services::moving
