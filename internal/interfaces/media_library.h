#pragma once
// The uploaded pictures as the handlers see them: uploads told apart by their own bytes and
// stored once per content, reads served from a bounded in-memory cache in front of the
// database, and removal of files that no article uses.
//
// Every operation takes the request context first; errors of the database come back
// unchanged. Safe for any number of threads at once.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/interfaces/media_repository.h"
#include "internal/models/media.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::interfaces {

// A stored upload: the file's hash, media type, size and public address.
struct StoredMedia {
  std::string Hash;
  std::string Type;
  std::string URL;  // "/media/<hash>.<extension>"
  std::int64_t Size = 0;
  bool New = false;  // false: the same bytes were stored before
};

// An upload: stored, or refused with a Russian message for the owner (then nothing is stored).
struct UploadOutcome {
  std::optional<StoredMedia> Stored;
  std::string Refusal;
};

class MediaLibrary {
 public:
  virtual ~MediaLibrary() = default;

  // Stores `bytes` when they are a PNG, JPEG, GIF, WebP or AVIF picture by their own first
  // bytes; an empty file, SVG and everything else are refused.
  virtual platform::error::Result<UploadOutcome> Upload(const platform::async::Context& ctx,
                                                        std::string_view bytes) const = 0;
  // The file with this hash, from the cache or the database (then kept in the cache);
  // ErrNotFound (outcomes.h) when there is none. The file is shared and never changed.
  virtual platform::error::Result<std::shared_ptr<const models::MediaFile>> Find(
      const platform::async::Context& ctx, const std::string& hash) const = 0;
  // Every file with the articles that use it and its address, newest first.
  virtual platform::error::Result<std::vector<models::MediaEntry>> List(
      const platform::async::Context& ctx) const = 0;
  // Drops this instance's cached copy of the file, if it has one: another instance removed it.
  virtual void Forget(const std::string& hash) const = 0;
  // Removes an unused file from the database and this instance's cache.
  virtual platform::error::Result<MediaDeletion> Delete(const platform::async::Context& ctx,
                                                        const std::string& hash) const = 0;
};

}  // namespace blog::interfaces
