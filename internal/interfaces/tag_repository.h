#pragma once
// The tag repository: the only code that reads and writes the tag table, and the questions
// about tags that need the link table.
//
// Same contract as ArticleRepository: context first, exactly one statement per operation,
// client errors unchanged apart from the outcomes of outcomes.h (ErrNotFound() from
// GetByID/GetByURL, ErrURLTaken() from Add/Update when another tag has the URL), results
// owned by the caller, safe to call from any thread. List order is whatever the database
// returns.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "internal/interfaces/deferred.h"
#include "internal/interfaces/outcomes.h"
#include "internal/models/row_views.h"
#include "internal/models/tag.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::interfaces {

class TagRepository {
 public:
  virtual ~TagRepository() = default;

  // Inserts the tag (its ID is ignored); the new id is not read back.
  virtual platform::error::Status Add(const platform::async::Context& ctx,
                                      const models::Tag& tag) const = 0;
  // Removes one tag row; no such row is no error.
  virtual platform::error::Status Delete(const platform::async::Context& ctx,
                                         std::int64_t id) const = 0;
  // Every tag.
  virtual platform::error::Result<std::vector<models::Tag>> GetAll(
      const platform::async::Context& ctx) const = 0;
  // Every tag linked to at least one public article, each once.
  virtual platform::error::Result<std::vector<models::Tag>> GetAllUsed(
      const platform::async::Context& ctx) const = 0;
  // The tags linked to the article, once per link row.
  virtual platform::error::Result<std::vector<models::Tag>> GetByArticleID(
      const platform::async::Context& ctx, std::int64_t article_id) const = 0;
  // The tag with this id; ErrNotFound() when there is none.
  virtual platform::error::Result<models::Tag> GetByID(const platform::async::Context& ctx,
                                                       std::int64_t id) const = 0;
  // The tag with exactly this URL; ErrNotFound() when there is none.
  virtual platform::error::Result<models::Tag> GetByURL(const platform::async::Context& ctx,
                                                        const std::string& url) const = 0;
  // Whether any link names the tag (links to unpublished articles count).
  virtual platform::error::Result<bool> IsUsed(const platform::async::Context& ctx,
                                               std::int64_t id) const = 0;
  // Overwrites name and URL of the row named by tag.ID; no such row is no error.
  virtual platform::error::Status Update(const platform::async::Context& ctx,
                                         const models::Tag& tag) const = 0;

  // GetAllUsed, started: in a pipeline's context (pipeliner.h) the statement goes out with
  // the others started there; elsewhere it runs at once. Same results.
  virtual Deferred<std::vector<models::Tag>> StartGetAllUsed(
      const platform::async::Context& ctx) const {
    return Deferred<std::vector<models::Tag>>::Ready(GetAllUsed(ctx));
  }
  // StartGetAllUsed whose rows are handed to `visit`, in order, when Get is called, instead of
  // becoming records: the same statement and rows; Get gives the read's error or success once
  // every row was visited. The views' texts live only during the call of `visit`.
  using TagVisit = std::function<void(const models::TagView&)>;
  virtual Deferred<void> StartVisitAllUsed(const platform::async::Context& ctx,
                                           TagVisit visit) const {
    return Deferred<void>([read = StartGetAllUsed(ctx),
                           visit = std::move(visit)]() mutable -> platform::error::Status {
      auto tags = read.Get();
      if (!tags) return platform::error::Fail(tags.error());
      for (const auto& t : *tags) visit(models::ViewOf(t));
      return {};
    });
  }
};

}  // namespace blog::interfaces
