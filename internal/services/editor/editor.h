#pragma once
// The administration's writes, as the editors' handlers call them once a form has been
// decoded and checked: no HTTP here, so a test can call them with a provider alone.
//
// Each write runs all of its statements in one transaction (interfaces::Transactor): an
// article's row is locked first, so that two saves of one article queue up and the second
// works its link changes out from what the first stored; either everything of a save is
// stored or nothing is. The whole page cache is emptied once the transaction has committed,
// and only then (or when its COMMIT went out and no answer came: it may have committed); the
// other instances on the database are told to empty theirs by an announcement
// (interfaces::CacheSync) sent as the transaction's last statement, which they receive only if
// it commits. The statements are the repositories' own, in the order the editors have always
// sent them, then an article save's wish for its announcement and its note of its schedule
// (with, at its first publication, the outbox rows of the announcement), then the
// announcements of the cache (one for each page the write takes off the site, then the
// flush's).
//
// An article's body is given as its source (format and text): the body pipeline makes its
// HTML, which is stored as the article's text, before the transaction begins; the source is
// stored beside it (article_source) in the transaction. article.Text is not used.
//
// Errors: the body pipeline's (ErrUnavailable() wrapped when its workers are busy,
// ErrCancelled(), its time-out), a repository's or the transactor's, unchanged:
// ErrURLTaken() when another row has the URL (shown as a form message by the editors),
// ErrNotFound(), ErrUnavailable(), ErrCancelled(), an unreachable database or a full disk
// (IsUnreachable, IsDiskFull), and the database's errors (a tag deleted meanwhile fails the
// link insert on its foreign key): nothing is stored and the cache is kept. IsCommitUnconfirmed:
// the change may be stored or not, and the cache was emptied.
//
// Any thread; each call works on its own transaction.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/interfaces/article_repository.h"
#include "internal/interfaces/media_repository.h"
#include "internal/interfaces/service_provider.h"
#include "internal/models/article.h"
#include "internal/models/article_source.h"
#include "internal/models/tag.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::services::editor {

using Provider = interfaces::ServiceProvider;

// Article saves also settle the article's schedule: published for a time still to come, it
// is scheduled (shown nowhere public until PublishDue makes it public); published for a time
// already come, it is public at once, and when that is its first publication, what follows
// one (publication.h) is written in the same transaction. They keep the old addresses too
// (interfaces::OldURLRepository): an article's address before a save that changes it leads
// to the article from then on, and the address an article takes leads nowhere else any more.

// Both saves take the owner's wish for the article's announcement when it first becomes
// public (the editor's "Разослать подписчикам", announce.h), stored before the schedule is
// settled; none leaves the stored wish as it is.

// Stores a new article (its ID is ignored) with its body made from `source`, the source, and
// links it to `tag_ids`, in posted order, a repeated id once. Returns the new article's id.
platform::error::Result<std::int64_t> AddArticle(const Provider& provider,
                                                 const platform::async::Context& ctx,
                                                 const models::Article& article,
                                                 const models::Source& source,
                                                 std::span<const std::int64_t> tag_ids,
                                                 std::optional<bool> announce = std::nullopt);

// The revisions each article keeps: the versions its newest saves replaced.
inline constexpr std::size_t kRevisionsKept = 50;

// Overwrites the article named by article.ID, its body made from `source`, and brings its
// links to exactly `tag_ids`: locks the row (ErrNotFound() when the article is gone), reads
// the current links, keeps the stored version as a revision when the title or the body
// changes (and drops all but the newest kRevisionsKept), keeps its old address, updates the
// article, stores the source, adds the links that are missing (posted order, a repeat once),
// then removes the current ones that are not chosen (stored order). Unchanged links send
// nothing. A save that takes the article off the site (a draft, or published for a time still
// to come) forgets the last copies of its page, and one that moves it those of its page at
// the old address, as a deletion does.
platform::error::Status SaveArticle(const Provider& provider, const platform::async::Context& ctx,
                                    const models::Article& article, const models::Source& source,
                                    std::span<const std::int64_t> tag_ids,
                                    std::optional<bool> announce = std::nullopt);

// The steps of AddArticle and SaveArticle, for a caller that writes many articles in one
// transaction of its own (an import, through WriteAll): the article's text already made from
// `source` (WithBody), every statement made with `in`, nothing announced or emptied here.
// Same statements, in the same order, and the same errors. What follows a first publication
// (a mail to subscribers) runs only when `follow_first_publication` is set: an import makes
// articles public that readers have seen elsewhere long ago.
struct StoreOptions {
  bool follow_first_publication = true;
  // The owner's wish for the article's announcement when it first becomes public (announce.h),
  // stored before its schedule is settled; none leaves the stored wish as it is.
  std::optional<bool> announce{};
};

// `article` with its text made from `source` by the body pipeline (and the share image of
// its cover made, when that is a file of the site's own). Call it outside a transaction where
// one can (no row is locked while it works).
platform::error::Result<models::Article> WithBody(const Provider& provider,
                                                  const platform::async::Context& ctx,
                                                  const models::Article& article,
                                                  models::Source source);
// AddArticle's writes; the new article's id.
platform::error::Result<std::int64_t> StoreNewArticle(const Provider& provider,
                                                      const platform::async::Context& in,
                                                      const models::Article& rendered,
                                                      const models::Source& source,
                                                      std::span<const std::int64_t> tag_ids,
                                                      const StoreOptions& options = {});
// SaveArticle's writes (rendered.ID names the article). Adds to `taken_off`, when given, the
// pages the save takes off the site (interfaces::ArticlePageBase keys: its page at the old
// address when it moved or is no longer public), for WriteAll.
platform::error::Status StoreArticle(const Provider& provider, const platform::async::Context& in,
                                     const models::Article& rendered, const models::Source& source,
                                     std::span<const std::int64_t> tag_ids,
                                     const StoreOptions& options = {},
                                     std::vector<std::string>* taken_off = nullptr);

// Runs `body` in one transaction as an administration write: when it reports a change
// (true), the other instances are told as the transaction's last statement (after each page
// of `taken_off`, as the body left it: their last copies are forgotten too) and this
// instance's cache is emptied once it has committed; a body that changed nothing (or fails)
// announces nothing. Errors: the body's, the announcement's, the transactor's.
platform::error::Status WriteAll(
    const Provider& provider, const platform::async::Context& ctx,
    const std::function<platform::error::Result<bool>(const platform::async::Context& in)>& body,
    const std::vector<std::string>& taken_off = {});

// Removes the article's links, then the article: locks the row first; an article that is
// gone already is no error (the removals find nothing). Its page's last copies are forgotten
// on every instance (WriteIfChanged), so that no outage brings it back.
platform::error::Status DeleteArticle(const Provider& provider, const platform::async::Context& ctx,
                                      std::int64_t id);

// Removes the uploaded file `hash` unless an article uses it (interfaces::MediaLibrary::Delete)
// and, when it was removed, announces that in the same transaction (CacheSync::
// AnnounceMediaRemoved), so that no other instance serves its cached copy once it has gone.
// The pages are kept: none shows a file that can be removed. Errors: the library's, the
// announcement's, the transactor's.
platform::error::Result<interfaces::MediaDeletion> DeleteMedia(const Provider& provider,
                                                               const platform::async::Context& ctx,
                                                               const std::string& hash);

// The scheduled switch, which every instance runs every second: when a scheduled article's
// time has come (one statement outside a transaction asks), one transaction takes the
// switch's lock (another instance holding it: nothing is done, and none is returned), ends
// the schedule of every due article, writes what follows a first publication for those never
// public before, and announces the flush; this instance's cache is emptied once it has
// committed. Returns the articles made public. A save holding a due article's row is left
// to settle it itself.
platform::error::Result<std::vector<interfaces::MadePublic>> PublishDue(
    const Provider& provider, const platform::async::Context& ctx);

// The tag editor's writes, each in a transaction of its own; the add and the save keep the
// old addresses as an article's do (the save locks the tag's row), the deletion deletes them.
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

// The article's text made again from its unchanged source (`media refresh`): only the text
// is stored, and the pages emptied; false when there is no such article.
platform::error::Result<bool> SetArticleText(const Provider& provider,
                                             const platform::async::Context& ctx, std::int64_t id,
                                             const std::string& text);

// Tells every instance that what pages show has changed (pictures processed again): their
// pages and the pictures they keep in memory are emptied, as after any write.
platform::error::Status AnnounceChange(const Provider& provider,
                                       const platform::async::Context& ctx);

}  // namespace blog::services::editor
