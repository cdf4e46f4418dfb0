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
  // The published articles, newest first.
  virtual platform::error::Result<std::vector<models::ArticlePreview>> GetAllPreview(
      const platform::async::Context& ctx) const = 0;
  // The article with this id, published or not; ErrNotFound() when there is none.
  virtual platform::error::Result<models::Article> GetByID(const platform::async::Context& ctx,
                                                           std::int64_t id) const = 0;
  // The article with exactly this URL (case-sensitive), published or not; ErrNotFound() when
  // none.
  virtual platform::error::Result<models::Article> GetByURL(const platform::async::Context& ctx,
                                                            const std::string& url) const = 0;
  // The published articles linked to the tag, newest first, once per link row.
  virtual platform::error::Result<std::vector<models::ArticlePreview>> GetPreviewByTagID(
      const platform::async::Context& ctx, std::int64_t tag_id) const = 0;
  // Overwrites every stored column of the row named by article.ID; no such row is no error.
  virtual platform::error::Status Update(const platform::async::Context& ctx,
                                         const models::Article& article) const = 0;
  // Inside a transaction: locks the article's row until the transaction ends, so that
  // writes of the same article queue up behind it; ErrNotFound() when there is no such row.
  virtual platform::error::Status Lock(const platform::async::Context& ctx,
                                       std::int64_t id) const = 0;

  // GetByURL and GetAllPreview, started: in a pipeline's context (pipeliner.h) the statement
  // goes out with the others started there; elsewhere it runs at once. Same statements and
  // results, except that StartGetAllPreview gives only the first `at_most` previews (the
  // newest): the rows after them are not read.
  virtual Deferred<models::Article> StartGetByURL(const platform::async::Context& ctx,
                                                  const std::string& url) const {
    return Deferred<models::Article>::Ready(GetByURL(ctx, url));
  }
  virtual Deferred<std::vector<models::ArticlePreview>> StartGetAllPreview(
      const platform::async::Context& ctx, std::size_t at_most) const {
    auto previews = GetAllPreview(ctx);
    if (previews && previews->size() > at_most) previews->resize(at_most);
    return Deferred<std::vector<models::ArticlePreview>>::Ready(std::move(previews));
  }

  // StartGetByURL and StartGetAllPreview whose rows are handed to `visit`, in order, when Get
  // is called, instead of becoming records: the same statements, outcomes and rows. Get gives
  // the read's error (ErrNotFound() when no article matches) or success once every row was
  // visited. The views' texts live only during the call of `visit`.
  using ArticleVisit = std::function<void(const models::ArticleView&)>;
  using PreviewVisit = std::function<void(const models::ArticlePreviewView&)>;
  virtual Deferred<void> StartVisitByURL(const platform::async::Context& ctx,
                                         const std::string& url, ArticleVisit visit) const {
    return Deferred<void>([read = StartGetByURL(ctx, url),
                           visit = std::move(visit)]() mutable -> platform::error::Status {
      auto article = read.Get();
      if (!article) return platform::error::Fail(article.error());
      visit(models::ViewOf(*article));
      return {};
    });
  }
  virtual Deferred<void> StartVisitAllPreview(const platform::async::Context& ctx,
                                              std::size_t at_most, PreviewVisit visit) const {
    return Deferred<void>([read = StartGetAllPreview(ctx, at_most),
                           visit = std::move(visit)]() mutable -> platform::error::Status {
      auto previews = read.Get();
      if (!previews) return platform::error::Fail(previews.error());
      for (const auto& p : *previews) visit(models::ViewOf(p));
      return {};
    });
  }
};

}  // namespace blog::interfaces
