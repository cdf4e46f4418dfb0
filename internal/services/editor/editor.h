#pragma once
// The administration's writes, as the editors' handlers call them once a form has been
// decoded and checked: no HTTP here, so a test can call them with a provider alone.
//
// Each write runs all of its statements in one transaction (interfaces::Transactor): an
// article's row is locked first, so that two saves of one article queue up and the second
// works its link changes out from what the first stored; either everything of a save is
// stored or nothing is. The whole page cache is emptied once the transaction has committed,
// and only then; the other instances on the database are told to empty theirs by an
// announcement (interfaces::CacheSync) sent as the transaction's last statement, which they
// receive only if it commits. The statements are the repositories' own, in the order the
// editors have always sent them, then the announcement.
//
// Errors: a repository's or the transactor's, unchanged: ErrURLTaken() when another row has
// the URL (shown as a form message by the editors), ErrNotFound(), ErrUnavailable(),
// ErrCancelled(), and the database's errors (a tag deleted meanwhile fails the link insert
// on its foreign key). On any error nothing is stored and the cache is kept.
//
// Any thread; each call works on its own transaction.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "internal/interfaces/service_provider.h"
#include "internal/models/article.h"
#include "internal/models/tag.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::services::editor {

using Provider = interfaces::ServiceProvider;

// Stores a new article (its ID is ignored) and links it to `tag_ids`, in posted order, a
// repeated id once. Returns the new article's id.
platform::error::Result<std::int64_t> AddArticle(const Provider& provider,
                                                 const platform::async::Context& ctx,
                                                 const models::Article& article,
                                                 std::span<const std::int64_t> tag_ids);

// Overwrites the article named by article.ID and brings its links to exactly `tag_ids`:
// locks the row (ErrNotFound() when the article is gone), reads the current links, updates
// the article, adds the links that are missing (posted order, a repeat once), then removes
// the current ones that are not chosen (stored order). Unchanged links send nothing.
platform::error::Status SaveArticle(const Provider& provider, const platform::async::Context& ctx,
                                    const models::Article& article,
                                    std::span<const std::int64_t> tag_ids);

// Removes the article's links, then the article: locks the row first; an article that is
// gone already is no error (the removals find nothing).
platform::error::Status DeleteArticle(const Provider& provider, const platform::async::Context& ctx,
                                      std::int64_t id);

// The tag editor's writes: one statement each, in a transaction of its own.
platform::error::Status AddTag(const Provider& provider, const platform::async::Context& ctx,
                               const models::Tag& tag);
platform::error::Status SaveTag(const Provider& provider, const platform::async::Context& ctx,
                                const models::Tag& tag);
platform::error::Status DeleteTag(const Provider& provider, const platform::async::Context& ctx,
                                  std::int64_t id);

// The picture's alternative text (interfaces::MediaLibrary::SetAlt), as stored; nothing when
// there is no such picture. Covers show it, so the pages are emptied as by every write.
platform::error::Result<std::optional<std::string>> SetMediaAlt(const Provider& provider,
                                                                const platform::async::Context& ctx,
                                                                const std::string& hash,
                                                                std::string_view alt);

}  // namespace blog::services::editor
