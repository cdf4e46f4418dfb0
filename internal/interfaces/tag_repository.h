#pragma once
// The tag repository: the only code that reads and writes the tag table, and the questions
// about tags that need the link table.
//
// Same contract as ArticleRepository: context first, exactly one statement per operation,
// client errors unchanged apart from the outcomes of outcomes.h (ErrNotFound() from
// GetByID/GetByURL, ErrURLTaken() from Add/Update when another tag has the URL), results
// owned by the caller, safe to call from any thread. The lists of GetAll, GetAllUsed and
// GetByArticleID are in one order, the same on every instance: by name as a reader sorts it
// (letters without regard to case, "ё" with "е"), then by id; the visits below come in their
// statements' own order.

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

  // For an article page (see ArticleRepository::StartVisitNewestExcept): statements started
  // in a pipeline's context go out with the others started there, elsewhere they run at once;
  // the rows are handed to `visit` in order when Get is called (the views' texts live only
  // during the call), and Get gives the read's error or success once every row was visited.
  using TagVisit = std::function<void(const models::TagView&)>;
  // GetAllUsed's tags (each linked to a public article), ordered by id, each found by a
  // probe of its own links that stops at the first public article, rather than by a join
  // of every link of the blog.
  virtual Deferred<void> StartVisitInUse(const platform::async::Context& ctx,
                                         TagVisit visit) const = 0;
  // The tags of the article at `url`, published or not, by name (ties by id).
  virtual Deferred<void> StartVisitByArticleURL(const platform::async::Context& ctx,
                                                const std::string& url, TagVisit visit) const = 0;
};

}  // namespace blog::interfaces
