#pragma once
// The article repository: the only code that reads and writes the article table.
//
// Every operation takes the request context first (it suspends a coroutine caller while the
// database works, or blocks in the background context; a context bound to a transaction runs
// the statement inside it, see transactor.h) and runs exactly one statement. Errors of the
// database client come back unchanged, never retried, logged or wrapped, except the outcomes
// of outcomes.h, which come back as those values: GetByID, GetByURL and Lock give
// ErrNotFound() when no row matches, Add and Update ErrURLTaken() when another article has
// the URL, every operation ErrUnavailable() or ErrCancelled(). Every returned record or list
// is new and belongs to the caller. Implementations hold no lock; any thread may call any
// operation at any time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "internal/interfaces/deferred.h"
#include "internal/interfaces/outcomes.h"
#include "internal/models/article.h"
#include "internal/models/article_list.h"
#include "internal/models/row_views.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::interfaces {

// An article that the scheduled switch made public.
struct MadePublic {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  bool First = false;  // it had never been public before
};

// One page of a list of published previews, and how many previews the whole list holds.
struct PreviewPage {
  std::vector<models::ArticlePreview> previews;
  std::int64_t total = 0;  // 0 as well when the page lies past the end of the list
};

class ArticleRepository {
 public:
  virtual ~ArticleRepository() = default;

  // Inserts the article (its ID is ignored) and returns the id the database gave the row.
  virtual platform::error::Result<std::int64_t> Add(const platform::async::Context& ctx,
                                                    const models::Article& article) const = 0;
  // Removes one article row; an id that matches no row is no error.
  virtual platform::error::Status Delete(const platform::async::Context& ctx,
                                         std::int64_t id) const = 0;
  // Every article, published or not, newest first.
  virtual platform::error::Result<std::vector<models::Article>> GetAll(
      const platform::async::Context& ctx) const = 0;
  // The administration list: the articles `filter` lets through, newest first (ties by the
  // higher id), `limit` of them from `offset` on, each with its tags, and how many there are
  // in all. Reads only the columns the list shows. Its three statements (the count, the page,
  // the page's tags) go out together in one round trip; in a transaction's context they run
  // one after another inside it.
  virtual platform::error::Result<models::ArticleListPage> GetListPage(
      const platform::async::Context& ctx, const models::ArticleListFilter& filter,
      std::int64_t offset, std::int64_t limit) const = 0;
  // The public articles (published, their publish time come), newest first.
  virtual platform::error::Result<std::vector<models::ArticlePreview>> GetAllPreview(
      const platform::async::Context& ctx) const = 0;
  // The article with this id, published or not; ErrNotFound() when there is none.
  virtual platform::error::Result<models::Article> GetByID(const platform::async::Context& ctx,
                                                           std::int64_t id) const = 0;
  // The article with exactly this URL (case-sensitive), published or not; ErrNotFound() when
  // none.
  virtual platform::error::Result<models::Article> GetByURL(const platform::async::Context& ctx,
                                                            const std::string& url) const = 0;
  // The public articles linked to the tag, newest first, once per link row.
  virtual platform::error::Result<std::vector<models::ArticlePreview>> GetPreviewByTagID(
      const platform::async::Context& ctx, std::int64_t tag_id) const = 0;
  // Overwrites every stored column of the row named by article.ID and records the change's
  // time (the article's UpdateTime); no such row is no error.
  virtual platform::error::Status Update(const platform::async::Context& ctx,
                                         const models::Article& article) const = 0;
  // The published articles, newest first (ties: the later id first), `limit` of them from the
  // `offset`th on, and the count of them all.
  virtual platform::error::Result<PreviewPage> GetPreviewPage(const platform::async::Context& ctx,
                                                              std::int64_t limit,
                                                              std::int64_t offset) const = 0;
  // The same for the published articles linked to the tag (each once).
  virtual platform::error::Result<PreviewPage> GetPreviewPageByTagID(
      const platform::async::Context& ctx, std::int64_t tag_id, std::int64_t limit,
      std::int64_t offset) const = 0;
  // Replaces the article's text (its body made again from the same source, as `media
  // refresh` does) and nothing else: the change's time stays, for the owner changed nothing.
  // False when there is no such row.
  virtual platform::error::Result<bool> SetText(const platform::async::Context& ctx,
                                                std::int64_t id, const std::string& text) const = 0;
  // Inside a transaction: locks the article's row until the transaction ends, so that
  // writes of the same article queue up behind it, and returns its URL as stored (the
  // address whose page the write changes); ErrNotFound() when there is no such row.
  virtual platform::error::Result<std::string> Lock(const platform::async::Context& ctx,
                                                    std::int64_t id) const = 0;

  // Scheduled publishing. A save (Add or Update) calls NotePublication for its article
  // afterwards, in its transaction: the article becomes scheduled when it is published for a
  // time still to come, and stops being so otherwise; true when the save made it public for
  // the first time. ErrNotFound() when there is no such row.
  virtual platform::error::Result<bool> NotePublication(const platform::async::Context& ctx,
                                                        std::int64_t id) const = 0;
  // Whether a scheduled article's time has come (so that the switch has work).
  virtual platform::error::Result<bool> AnyScheduledDue(
      const platform::async::Context& ctx) const = 0;
  // Inside a transaction: takes the switch's lock, held until the transaction ends, unless
  // another transaction holds it (false, at once). One switch at a time among every instance.
  virtual platform::error::Result<bool> TryLockSwitch(
      const platform::async::Context& ctx) const = 0;
  // Inside a transaction: ends the schedule of every scheduled article whose time has come
  // (save for those a save holds locked right now: the save settles them) and returns them.
  virtual platform::error::Result<std::vector<MadePublic>> SwitchScheduled(
      const platform::async::Context& ctx) const = 0;

  // GetByURL, started: in a pipeline's context (pipeliner.h) the statement goes out with the
  // others started there; elsewhere it runs at once. Same statement and results.
  virtual Deferred<models::Article> StartGetByURL(const platform::async::Context& ctx,
                                                  const std::string& url) const {
    return Deferred<models::Article>::Ready(GetByURL(ctx, url));
  }

  // StartGetByURL for a public article only (published, its time come), whose row is handed
  // to `visit` when Get is called, instead of becoming a record. Get gives the read's error
  // (ErrNotFound() when no public article matches) or success once the row was visited. The
  // view's texts live only during the call of `visit`.
  using ArticleVisit = std::function<void(const models::ArticleView&)>;
  virtual Deferred<void> StartVisitPublicByURL(const platform::async::Context& ctx,
                                               const std::string& url, ArticleVisit visit) const {
    return Deferred<void>([read = StartGetByURL(ctx, url),
                           visit = std::move(visit)]() mutable -> platform::error::Status {
      auto article = read.Get();
      if (!article) return platform::error::Fail(article.error());
      if (!article->IsActive || models::IsScheduled(*article, platform::time::Now())) {
        return platform::error::Fail(ErrNotFound());
      }
      visit(models::ViewOf(*article));
      return {};
    });
  }

  // What an article page shows around the article at `url` (public or not; none of these
  // finds anything for a URL that no article has), public articles only. Each is one
  // statement whose cost does not grow with the blog, started like StartVisitPublicByURL; its rows
  // are handed to `visit` in order when Get is called (the views' texts live only during the call),
  // and Get gives the read's error or success once every row was visited.
  using PreviewVisit = std::function<void(const models::ArticlePreviewView&)>;
  // `newer`: the article was published after the one at the URL, else before it.
  using NeighbourVisit = std::function<void(bool newer, const models::ArticlePreviewView&)>;
  // The `at_most` newest public articles other than the one at `url`, newest first (ties:
  // the higher id first).
  virtual Deferred<void> StartVisitNewestExcept(const platform::async::Context& ctx,
                                                const std::string& url, std::size_t at_most,
                                                PreviewVisit visit) const = 0;
  // The public articles next to the one at `url` by publish time (ties by id): the one
  // just before it, then the one just after it, whichever there are.
  virtual Deferred<void> StartVisitNeighbours(const platform::async::Context& ctx,
                                              const std::string& url,
                                              NeighbourVisit visit) const = 0;
  // At most `at_most` public articles that share tags with the one at `url`, the most
  // shared tags first, then the newest (ties: the higher id). Candidates are the
  // kRelatedWindow articles added last under each of its tags, so that a tag of thousands of
  // articles costs no more than a small one.
  static constexpr int kRelatedWindow = 20;
  virtual Deferred<void> StartVisitRelated(const platform::async::Context& ctx,
                                           const std::string& url, std::size_t at_most,
                                           PreviewVisit visit) const = 0;
};

}  // namespace blog::interfaces
