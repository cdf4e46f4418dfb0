#pragma once
// The transfer repository: what moving a blog in and out needs beyond the other repositories.
// The only code that reads and writes the table article_origin, where each imported article's
// origin is recorded (a WordPress post as "wordpress:<site>#<post id>", a Markdown file as
// "markdown:<path in its folder>"), so that a second import of the same export finds the
// articles the first one made.
//
// Every operation takes the request context first (a context bound to a transaction runs the
// statement inside it) and runs exactly one statement; errors of the database client come back
// unchanged, except the outcomes of outcomes.h. Any thread may call any operation at any time.

#include <cstdint>
#include <optional>
#include <string>

#include "internal/interfaces/outcomes.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::interfaces {

class TransferRepository {
 public:
  virtual ~TransferRepository() = default;

  // The article imported from `origin`, if it still exists.
  virtual platform::error::Result<std::optional<std::int64_t>> FindOrigin(
      const platform::async::Context& ctx, const std::string& origin) const = 0;
  // Records that the article came from `origin` (replacing what the origin named before).
  virtual platform::error::Status PutOrigin(const platform::async::Context& ctx,
                                            const std::string& origin,
                                            std::int64_t article_id) const = 0;
};

}  // namespace blog::interfaces
