#pragma once
// The article source repository: the only code that reads and writes the article_source
// table, where each article's body is kept as the owner wrote it (its format and source),
// beside the HTML in the article's own text.
//
// Every operation takes the request context first (a context bound to a transaction runs
// the statement inside it) and runs exactly one statement; Get gives ErrNotFound()
// (outcomes.h) when the article has no source row (it was stored before sources were kept,
// or by other means: its text is then its HTML source), every other error comes back as the
// database client gave it. Any thread may call any operation at any time.

#include <cstdint>

#include "internal/interfaces/outcomes.h"
#include "internal/models/article_source.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::interfaces {

class ArticleSourceRepository {
 public:
  virtual ~ArticleSourceRepository() = default;

  // The article's stored source; ErrNotFound() when it has none.
  virtual platform::error::Result<models::ArticleSource> Get(const platform::async::Context& ctx,
                                                             std::int64_t article_id) const = 0;
  // When the article's source was last saved, without reading it; ErrNotFound() when it has
  // none.
  virtual platform::error::Result<platform::time::Time> SavedAt(const platform::async::Context& ctx,
                                                                std::int64_t article_id) const = 0;
  // Stores `source` as the article's, saved now (the transaction's time), replacing the one
  // it had. The article must exist (its foreign key).
  virtual platform::error::Status Put(const platform::async::Context& ctx, std::int64_t article_id,
                                      const models::Source& source) const = 0;
};

}  // namespace blog::interfaces
