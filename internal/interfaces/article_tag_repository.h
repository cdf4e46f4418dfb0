#pragma once
// The article-tag repository: the only code that writes the link table.
//
// Same contract as ArticleRepository: context first, at most one statement per operation,
// client errors unchanged (apart from ErrUnavailable() and ErrCancelled()), safe to call
// from any thread. An empty list of tag ids sends nothing and succeeds. Ids are not checked
// against existing rows; a link is stored once (the pair is the table's key), so adding one
// that exists fails with the database's error.

#include <cstdint>
#include <span>

#include "internal/interfaces/outcomes.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::interfaces {

class ArticleTagRepository {
 public:
  virtual ~ArticleTagRepository() = default;

  // Links the article to every tag of the list, in list order, with one statement (all links
  // are written or none). The list must hold no repeats.
  virtual platform::error::Status Add(const platform::async::Context& ctx, std::int64_t article_id,
                                      std::span<const std::int64_t> tag_ids) const = 0;
  // Removes the links of the article to the listed tags.
  virtual platform::error::Status Delete(const platform::async::Context& ctx,
                                         std::int64_t article_id,
                                         std::span<const std::int64_t> tag_ids) const = 0;
  // Removes every link of the article.
  virtual platform::error::Status DeleteByArticleID(const platform::async::Context& ctx,
                                                    std::int64_t article_id) const = 0;
};

}  // namespace blog::interfaces
