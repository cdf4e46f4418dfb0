#pragma once
// The revision repository: the only code that reads and writes the article_revision table,
// the earlier versions of each article (title and source) that saves replaced.
//
// Every operation takes the request context first (a context bound to a transaction runs
// the statement inside it) and runs exactly one statement; Get gives ErrNotFound()
// (outcomes.h) when the article has no such revision, every other error comes back as the
// database client gave it. Any thread may call any operation at any time.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "internal/interfaces/outcomes.h"
#include "internal/models/article_source.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::interfaces {

class RevisionRepository {
 public:
  virtual ~RevisionRepository() = default;

  // Keeps the article's stored version (its title, and its source, or for an article
  // without one its text as HTML, with the time that source was saved, else now) as a
  // revision, unless it is the same as `next` titled `title`: a save that changes neither
  // title nor body keeps nothing. Run it before the article is overwritten.
  virtual platform::error::Status Keep(const platform::async::Context& ctx, std::int64_t article_id,
                                       const std::string& title,
                                       const models::Source& next) const = 0;
  // Removes the article's revisions but the newest `newest`.
  virtual platform::error::Status Prune(const platform::async::Context& ctx,
                                        std::int64_t article_id, std::size_t newest) const = 0;
  // The article's revisions, newest first, without their sources (Body.Text empty).
  virtual platform::error::Result<std::vector<models::Revision>> List(
      const platform::async::Context& ctx, std::int64_t article_id) const = 0;
  // The article's revision with this id, source included; ErrNotFound() when there is none.
  virtual platform::error::Result<models::Revision> Get(const platform::async::Context& ctx,
                                                        std::int64_t article_id,
                                                        std::int64_t revision_id) const = 0;
};

}  // namespace blog::interfaces
