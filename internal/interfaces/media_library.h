#pragma once
// The uploaded pictures as the handlers see them: uploads told apart by their own bytes,
// decoded in full and stored without their metadata, once per content, with smaller copies and
// a share image beside them; reads of any of them served from a bounded in-memory cache in
// front of the database; alternative texts; removal of files that no article uses; and the
// facts pages need to show pictures (what copies there are, how large, the text).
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

// A stored upload: the file's hash, media type, size, public address, and what processing
// found of it.
struct StoredMedia {
  std::string Hash;
  std::string Type;
  std::string URL;  // "/media/<hash>.<extension>"
  std::int64_t Size = 0;
  bool New = false;  // false: the same picture was stored before
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  std::string Name;
  std::string Alt;  // the stored text (an earlier upload of the same picture may have one)
  std::int64_t ThumbWidth = 0;  // of its narrowest WebP copy; 0: it has none
};

// Why an upload was not stored.
enum class UploadRefusal {
  kNone,
  kNoPicture,  // empty, SVG, another format, or a picture that does not decode in full
  kTooLarge,   // too many pixels
  kTooSlow,    // its processing ran out of time
  kBusy,       // too many uploads wait to be processed: try again in a moment
};

// An upload: stored, or refused with a Russian message for the owner (then nothing is stored).
struct UploadOutcome {
  std::optional<StoredMedia> Stored;
  std::string Refusal;
  UploadRefusal Why = UploadRefusal::kNone;
};

// One answer of the /media addresses: bytes that never change under their address.
struct ServedMedia {
  std::string Bytes;
  std::string Type;  // the media type
  std::string Tag;   // an entity tag for them, without quotes
};

class MediaLibrary {
 public:
  virtual ~MediaLibrary() = default;

  // Stores `bytes` when they are a PNG, JPEG, GIF, WebP or AVIF picture by their own first
  // bytes and decode in full, after processing (processing.h); `name` is the file's name as
  // sent (kept for the library, never used to decide anything). An empty file, SVG,
  // everything else and pictures processing refuses are refused. Errors: the database's,
  // ErrCancelled (outcomes.h) when the caller went away.
  virtual platform::error::Result<UploadOutcome> Upload(const platform::async::Context& ctx,
                                                        std::string bytes,
                                                        std::string name) const = 0;
  // Upload, its statements made with `in`, a context bound to the caller's transaction (an
  // import that stores many pictures with its articles, all or nothing): nothing is stored
  // unless that transaction commits. The processing runs while the transaction is open.
  virtual platform::error::Result<UploadOutcome> UploadIn(const platform::async::Context& in,
                                                          std::string bytes,
                                                          std::string name) const = 0;
  // What the address "/media/<file>" serves (address.h), from the cache or the database (then
  // kept in the cache until the pages are next emptied: a change any instance announces, such
  // as a refresh, reaches the cached files too); ErrNotFound (outcomes.h) when it names
  // nothing. Shared, never changed.
  virtual platform::error::Result<std::shared_ptr<const ServedMedia>> Serve(
      const platform::async::Context& ctx, std::string_view file) const = 0;
  // Every file with the articles that use it and its address, newest first.
  virtual platform::error::Result<std::vector<models::MediaEntry>> List(
      const platform::async::Context& ctx) const = 0;
  // Sets the picture's alternative text (cleaned: media.h, CleanAlt) and gives it as stored;
  // nothing when there is no such picture. Pages are not emptied here (the editor's write
  // does that).
  virtual platform::error::Result<std::optional<std::string>> SetAlt(
      const platform::async::Context& ctx, const std::string& hash, std::string_view alt) const = 0;
  // The facts of the pictures named by these hashes (unknown ones left out).
  virtual platform::error::Result<std::vector<models::PictureFacts>> Facts(
      const platform::async::Context& ctx, const std::vector<std::string>& hashes) const = 0;
  // Maintenance (`media refresh`): the hashes of the pictures stored before the current
  // processing (models::kMediaProcessing), oldest first; and one of them processed as an
  // upload is, in place: its address stays, its bytes become clean ones, its copies are made.
  // Reprocess gives nothing when it has done so (or there was nothing to do), the Russian
  // reason when the picture cannot be used (it is left as it was); errors: the database's,
  // the processing's other failures.
  virtual platform::error::Result<std::vector<std::string>> Unprocessed(
      const platform::async::Context& ctx) const = 0;
  virtual platform::error::Result<std::optional<std::string>> Reprocess(
      const platform::async::Context& ctx, const std::string& hash) const = 0;

  // Drops this instance's cached copy of the file, if it has one: another instance removed it.
  virtual void Forget(const std::string& hash) const = 0;
  // Removes an unused file from the database and this instance's cache.
  virtual platform::error::Result<MediaDeletion> Delete(const platform::async::Context& ctx,
                                                        const std::string& hash) const = 0;

  // Characters of an alternative text kept at most.
  static constexpr std::size_t kMostAlt = 500;
};

}  // namespace blog::interfaces
