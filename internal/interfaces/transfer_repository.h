#pragma once
// The transfer repository: what moving a blog in and out needs beyond the other repositories.
// The only code that reads and writes the table article_origin, where each imported article's
// origin is recorded (a WordPress post as "wordpress:<site>#<post id>", a Markdown file as
// "markdown:<path in its folder>"), so that a second import of the same export finds the
// articles the first one made; and the whole blog read for an export and written back by a
// restore, record by record as the JSON objects of docs/export.md (made and taken apart by
// PostgreSQL itself, every time as UTC text with microseconds, so that the same rows always
// give the same text).
//
// Every operation takes the request context first (a context bound to a transaction runs the
// statement inside it) and runs exactly one statement; errors of the database client come back
// unchanged, except the outcomes of outcomes.h. Any thread may call any operation at any time.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

  // Export. Inside a transaction, first: every later read sees the same snapshot.
  virtual platform::error::Status Snapshot(const platform::async::Context& ctx) const = 0;
  using JSONVisit = std::function<void(std::string_view json)>;
  // Every tag with its old addresses, by id; every article with its source, tag ids,
  // revisions, origins and old addresses, by id. Inside the snapshot's transaction only:
  // the rows come through a cursor, a batch at a time (so these run several statements).
  virtual platform::error::Status VisitTags(const platform::async::Context& ctx,
                                            const JSONVisit& visit) const = 0;
  virtual platform::error::Status VisitArticles(const platform::async::Context& ctx,
                                                const JSONVisit& visit) const = 0;
  // Every picture without its bytes (its facts, alternative text and the list of its copies),
  // by hash, with the name of its file in the archive ("media/<hash>.<extension>").
  using MediaVisit =
      std::function<void(std::string_view hash, std::string_view file, std::string_view json)>;
  virtual platform::error::Status VisitMedia(const platform::async::Context& ctx,
                                             const MediaVisit& visit) const = 0;
  // The picture's bytes; ErrNotFound() when there is no such picture.
  virtual platform::error::Result<std::string> MediaBytes(const platform::async::Context& ctx,
                                                          const std::string& hash) const = 0;
  // Each copy of the picture (smaller widths, other formats, its share image) with its file
  // in the archive ("media/<hash>-<width>.<extension>", "media/<hash>-share.jpg"), in the
  // order VisitMedia lists them; the visit's error ends the reading and is returned.
  using BytesVisit =
      std::function<platform::error::Status(std::string_view file, std::string_view bytes)>;
  virtual platform::error::Status VisitVariantBytes(const platform::async::Context& ctx,
                                                    const std::string& hash,
                                                    const BytesVisit& visit) const = 0;

  // Restore. How many articles, tags and pictures there are together (a restore needs none).
  virtual platform::error::Result<std::int64_t> CountContent(
      const platform::async::Context& ctx) const = 0;
  // Each writes one record of an export as it is, its id included (a tag with its old
  // addresses: two statements; an article with its source, links, revisions, origins and old
  // addresses: six). The database's error for a
  // record whose fields do not fit comes back unchanged.
  virtual platform::error::Status RestoreTag(const platform::async::Context& ctx,
                                             const std::string& json) const = 0;
  virtual platform::error::Status RestoreArticle(const platform::async::Context& ctx,
                                                 const std::string& json) const = 0;
  virtual platform::error::Status RestoreMedia(const platform::async::Context& ctx,
                                               const std::string& json,
                                               std::string_view bytes) const = 0;
  // A copy of a restored picture: `json` is its record in the picture's "variants" with the
  // picture's "hash" added.
  virtual platform::error::Status RestoreVariant(const platform::async::Context& ctx,
                                                 const std::string& json,
                                                 std::string_view bytes) const = 0;
  // After the records: the next ids the database hands out follow the restored ones.
  virtual platform::error::Status RestoreSequences(const platform::async::Context& ctx) const = 0;
};

}  // namespace blog::interfaces
