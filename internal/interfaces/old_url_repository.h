#pragma once
// The old addresses of articles and tags: the only code that reads and writes the tables
// article_old_url and tag_old_url. An old address leads to the article or tag that had it,
// whatever that one's address is now, so a chain of changes collapses into one step.
//
// Every operation takes the request context first (a context bound to a transaction runs it
// inside, see transactor.h) and runs exactly one statement. Errors of the database client
// come back unchanged, except the outcomes of outcomes.h: the reads give ErrNotFound() when
// no old address matches. Any thread may call any operation at any time.

#include <cstdint>
#include <string>

#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::interfaces {

class OldURLRepository {
 public:
  virtual ~OldURLRepository() = default;

  // Inside a save's transaction, before the article's row takes `url`: its present address,
  // when that differs, becomes one of its old addresses (taken over from another article that
  // had it), and `url` is no one's old address any more. For an article not stored yet (id 0)
  // only the latter. Locks the article's row until the transaction ends.
  virtual platform::error::Status KeepArticleURL(const platform::async::Context& ctx,
                                                 std::int64_t article_id,
                                                 const std::string& url) const = 0;
  // The same for a tag and the tag table.
  virtual platform::error::Status KeepTagURL(const platform::async::Context& ctx,
                                             std::int64_t tag_id, const std::string& url) const = 0;

  // The address of now of the public article (published, its time come) that had `old_url`;
  // ErrNotFound() when none had it, or it is not public.
  virtual platform::error::Result<std::string> FindArticleURL(const platform::async::Context& ctx,
                                                              const std::string& old_url) const = 0;
  // The address of now of the tag that had `old_url`; ErrNotFound() when none had it.
  virtual platform::error::Result<std::string> FindTagURL(const platform::async::Context& ctx,
                                                          const std::string& old_url) const = 0;
};

}  // namespace blog::interfaces
