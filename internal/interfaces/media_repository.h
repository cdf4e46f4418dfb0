#pragma once
// The media repository: the only code that reads and writes the tables of pictures (media,
// media_variant, share_image).
//
// Every operation takes the request context first and runs exactly one statement (a context
// bound to a transaction runs it there: transactor.h); the outcomes callers decide on are
// those of outcomes.h (lookups give ErrNotFound when no row matches), every other error comes
// back as the database client gave it. Results are new and belong to the caller. Any thread
// may call any operation at any time.

#include <optional>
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

  // Stores the file (Hash, Type, Size, Bytes, Name, Width, Height, Alt, Processed) unless a
  // row has its hash already, which is kept as it is. True when the row is new.
  virtual platform::error::Result<bool> Add(const platform::async::Context& ctx,
                                            const models::MediaFile& file) const = 0;
  // Stores a copy of the picture `hash` (which must exist), replacing one of the same kind,
  // type and width.
  virtual platform::error::Status AddVariant(const platform::async::Context& ctx,
                                             const std::string& hash,
                                             const models::MediaVariant& variant) const = 0;
  // Replaces what processing makes of the picture `file.Hash`: its Type, Size, Bytes, Width,
  // Height and Processed, and drops its copies (to be added again). ErrNotFound when the row
  // is gone.
  virtual platform::error::Status Reprocessed(const platform::async::Context& ctx,
                                              const models::MediaFile& file) const = 0;
  // The file with this hash, bytes included; ErrNotFound when there is none.
  virtual platform::error::Result<models::MediaFile> GetByHash(const platform::async::Context& ctx,
                                                               const std::string& hash) const = 0;
  // The bytes of a copy: ErrNotFound when the picture has no such copy.
  virtual platform::error::Result<std::string> GetVariant(const platform::async::Context& ctx,
                                                          const std::string& hash,
                                                          std::string_view kind,
                                                          std::string_view type,
                                                          std::int64_t width) const = 0;
  // The facts of the pictures with these hashes, in no order; hashes without a row are left
  // out.
  virtual platform::error::Result<std::vector<models::PictureFacts>> GetFacts(
      const platform::async::Context& ctx, const std::vector<std::string>& hashes) const = 0;
  // The hashes of the pictures whose Processed is below `version`, oldest first.
  virtual platform::error::Result<std::vector<std::string>> GetProcessedBefore(
      const platform::async::Context& ctx, std::int64_t version) const = 0;
  // Sets the picture's alternative text; false when no row has the hash.
  virtual platform::error::Result<bool> SetAlt(const platform::async::Context& ctx,
                                               const std::string& hash,
                                               const std::string& alt) const = 0;
  // Every file without its bytes, newest first, each with the articles (any state) whose text
  // or picture contains "/media/<hash>".
  virtual platform::error::Result<std::vector<models::MediaEntry>> GetAllWithUses(
      const platform::async::Context& ctx) const = 0;
  // Removes the file and its copies unless an article names it, deciding and removing in one
  // statement.
  virtual platform::error::Result<MediaDeletion> DeleteUnused(const platform::async::Context& ctx,
                                                              const std::string& hash) const = 0;

  // Stores the share image of a cover that is no upload, replacing the cover's earlier one.
  virtual platform::error::Status PutShareImage(const platform::async::Context& ctx,
                                                const models::ShareImage& image) const = 0;
  // The share images of these covers (Bytes left empty), in no order; covers without one are
  // left out.
  virtual platform::error::Result<std::vector<models::ShareImage>> GetShareImages(
      const platform::async::Context& ctx, const std::vector<std::string>& covers) const = 0;
  // The bytes of the share image named by its own hash; ErrNotFound when there is none.
  virtual platform::error::Result<std::string> GetShareImage(const platform::async::Context& ctx,
                                                             const std::string& hash) const = 0;
};

}  // namespace blog::interfaces
