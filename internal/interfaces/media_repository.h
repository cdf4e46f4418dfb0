#pragma once
// The media repository: the only code that reads and writes the media table.
//
// Every operation takes the request context first and runs exactly one statement; the outcomes
// callers decide on are those of outcomes.h (GetByHash gives ErrNotFound when no row matches),
// every other error comes back as the database client gave it. Results are new and belong to the
// caller. Any thread may call any operation at any time.

#include <string>
#include <vector>

#include "internal/models/media.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::interfaces {

// What DeleteUnused found.
enum class MediaDeletion {
  kDeleted,  // the row is gone
  kInUse,    // an article names the file: nothing was removed
  kMissing,  // no row has the hash
};

class MediaRepository {
 public:
  virtual ~MediaRepository() = default;

  // Stores the file (Hash, Type, Size, Bytes) unless a row has its hash already, which is
  // kept as it is. True when the row is new.
  virtual platform::error::Result<bool> Add(const platform::async::Context& ctx,
                                            const models::MediaFile& file) const = 0;
  // The file with this hash, bytes included; ErrNotFound when there is none.
  virtual platform::error::Result<models::MediaFile> GetByHash(const platform::async::Context& ctx,
                                                               const std::string& hash) const = 0;
  // Every file without its bytes, newest first, each with the articles (any state) whose text
  // or picture contains "/media/<hash>".
  virtual platform::error::Result<std::vector<models::MediaEntry>> GetAllWithUses(
      const platform::async::Context& ctx) const = 0;
  // Removes the file unless an article names it, deciding and removing in one statement.
  virtual platform::error::Result<MediaDeletion> DeleteUnused(const platform::async::Context& ctx,
                                                              const std::string& hash) const = 0;
};

}  // namespace blog::interfaces
