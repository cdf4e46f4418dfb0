/*
 * Takes an uploaded picture from raw bytes to stored rows, and serves those rows back through a
 * memory cache. An upload is sniffed by its first bytes, processed, hashed and then written in one
 * transaction: the picture first, its copies and share image after it if the row is new. A request
 * looks in the cache, then parses the address and reads the database. Changes to a stored picture
 * drop its cached files after the write, and the drop counter lets a read that overlapped such a
 * change withdraw what it kept. Refusals travel as successful results with a message; errors are
 * kept for failures of the machinery.
 */
#include "internal/services/media/media.h"

#include <atomic>
#include <functional>
#include <variant>

#include "internal/interfaces/outcomes.h"
#include "internal/services/media/address.h"
#include "platform/digest/sha256.h"
#include "platform/lru/lru.h"
#include "platform/sniff/sniff.h"
#include "platform/validate/utf8.h"

namespace blog::services::media {

using interfaces::MediaDeletion;
using interfaces::ServedMedia;
using interfaces::StoredMedia;
using interfaces::UploadOutcome;
using interfaces::UploadRefusal;
using models::MediaFile;
using models::MediaVariant;
using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

namespace {

// A refusal is an outcome with an empty Stored, so callers must look at Stored even when the
// Result itself is a success.
UploadOutcome Refusal(std::string_view message, UploadRefusal why) {
  return UploadOutcome{.Stored = std::nullopt, .Refusal = std::string(message), .Why = why};
}

// Busy leaves the switch and shares the last return. With no default label, a compiler that checks
// switches over enums can point out a kind added later.
UploadRefusal WhyOf(ProcessingRefusal::Kind kind) {
  switch (kind) {
    case ProcessingRefusal::Kind::kNotAPicture:
      return UploadRefusal::kNoPicture;
    case ProcessingRefusal::Kind::kTooLarge:
      return UploadRefusal::kTooLarge;
    case ProcessingRefusal::Kind::kTooSlow:
      return UploadRefusal::kTooSlow;
    case ProcessingRefusal::Kind::kBusy:
      break;
  }
  return UploadRefusal::kBusy;
}

// The refusal of bytes that are no picture of an accepted format by their first bytes, or
// the format they are.
std::variant<UploadOutcome, platform::picture::Format> Sniffed(std::string_view bytes) {
  // Must come before the sniffing, or an empty file would get the general "not a picture" message
  // instead of its own.
  if (bytes.empty()) return Refusal(kRefusedEmpty, UploadRefusal::kNoPicture);
  // substr stops at the end of a short file, so a file of fewer than kSniffBytes bytes is sniffed
  // whole.
  const std::string_view head = bytes.substr(0, platform::sniff::kSniffBytes);
  const auto type = platform::sniff::Image(head);
  if (!type) {
    // Any markup gets the SVG message, HTML included: "\n  <html>" is refused with kRefusedSVG,
    // plain text with kRefusedOther.
    const bool markup = platform::sniff::LooksLikeMarkup(head);
    return Refusal(markup ? kRefusedSVG : kRefusedOther, UploadRefusal::kNoPicture);
  }
  // A type the sniffer knows as an image may still have no raster format here; it is then refused
  // like any other file.
  const auto format = platform::picture::RasterByMediaType(type->media_type);
  if (!format) return Refusal(kRefusedOther, UploadRefusal::kNoPicture);
  return *format;
}

// The stored picture of what processing made; its copies stay in `made`.
MediaFile FileOf(platform::picture::Prepared& made, std::string name) {
  MediaFile file;
  file.Bytes = std::move(made.picture.bytes);
  // The hash is taken of the processed bytes, after they have been moved into `file`, and not of
  // what was uploaded. Two uploads are therefore the same picture when their processed bytes are
  // equal.
  file.Hash = platform::digest::SHA256Hex(file.Bytes);
  file.Type = std::string(platform::picture::MediaType(made.picture.format));
  file.Size = static_cast<std::int64_t>(file.Bytes.size());
  file.Name = std::move(name);
  file.Width = made.picture.width;
  file.Height = made.picture.height;
  file.Processed = models::kMediaProcessing;
  return file;
}

// The width of the smallest WebP copy, or 0 when there is none; 0 doubles as "nothing found yet"
// in the loop. Copies of 480, 960 and 1000 give 480.
std::int64_t NarrowestWebP(const platform::picture::Prepared& made) {
  std::int64_t narrowest = 0;
  for (const auto& copy : made.variants) {
    if (copy.format == platform::picture::Format::kWebP &&
        (narrowest == 0 || copy.width < narrowest)) {
      narrowest = copy.width;
    }
  }
  return narrowest;
}

// Stores the copies and the share image of `made` beside the picture `hash`.
Status StoreCopies(const interfaces::MediaRepository& repository, const Context& in,
                   const std::string& hash, platform::picture::Prepared& made) {
  // The bytes are moved out of `made`, so it can be stored once; widths and formats stay readable.
  // The first failure returns at once and leaves it to the surrounding transaction to undo the
  // rows before it.
  for (auto& copy : made.variants) {
    MediaVariant variant{.Kind = "copy",
                         .Type = std::string(platform::picture::MediaType(copy.format)),
                         .Width = copy.width,
                         .Height = copy.height,
                         .Bytes = std::move(copy.bytes)};
    if (auto st = repository.AddVariant(in, hash, variant); !st) return st;
  }
  return repository.AddVariant(in, hash,
                               {.Kind = "share",
                                .Type = "image/jpeg",
                                .Width = made.share.width,
                                .Height = made.share.height,
                                .Bytes = std::move(made.share.bytes)});
}

// The methods are const as the interface asks, so the cache and the drop counter, which change
// while serving, are mutable.
class mediaLibrary final : public interfaces::MediaLibrary {
 public:
  mediaLibrary(std::shared_ptr<interfaces::MediaRepository> repository,
               std::shared_ptr<interfaces::Transactor> transactor,
               std::shared_ptr<Processor> processor, std::shared_ptr<const interfaces::Cache> pages,
               std::size_t cache_bytes)
      : repository_(std::move(repository)),
        transactor_(std::move(transactor)),
        processor_(std::move(processor)),
        pages_(std::move(pages)),
        cache_(cache_bytes) {}

  Result<UploadOutcome> Upload(const Context& ctx, std::string bytes,
                               std::string name) const override {
    return Store(ctx, std::move(bytes), name, [&](const interfaces::Transactor::Body& body) {
      return transactor_->InTransaction(ctx, body);
    });
  }

  // Runs the body directly with the caller's context: the rows stand or fall with the caller's
  // transaction, and no second one is opened.
  Result<UploadOutcome> UploadIn(const Context& in, std::string bytes,
                                 std::string name) const override {
    return Store(in, std::move(bytes), name,
                 [&](const interfaces::Transactor::Body& body) { return body(in); });
  }

 private:
  // Upload's work; `write` runs its statements in a transaction (its own, or the caller's).
  Result<UploadOutcome> Store(
      const Context& ctx, std::string bytes, const std::string& name,
      const std::function<Status(const interfaces::Transactor::Body&)>& write) const {
    auto sniffed = Sniffed(bytes);
    if (auto* refused = std::get_if<UploadOutcome>(&sniffed)) return std::move(*refused);
    // `sniffed` holds a format and no view into the bytes, so the bytes can be handed over here
    // without a copy.
    auto made = processor_->Prepare(ctx, std::make_shared<const std::string>(std::move(bytes)),
                                    std::get<platform::picture::Format>(sniffed));
    if (!made) {
      // An error that carries a ProcessingRefusal is an answer for the owner and becomes an
      // outcome, busy included; one without it is a real failure and is passed on.
      const auto* refusal = platform::error::DetailOf<ProcessingRefusal>(made.error());
      if (refusal == nullptr) return Fail(made.error());
      return Refusal(refusal->message, WhyOf(refusal->kind));
    }
    const MediaFile file = FileOf(*made, CleanName(name));
    const std::int64_t thumb = NarrowestWebP(*made);
    bool fresh = false;
    // Add tells whether the row is new. For a picture already there the copies are not written
    // again, and the transaction ends with nothing more to do.
    auto st = write([&](const Context& in) -> Status {
      auto added = repository_->Add(in, file);
      if (!added) return Fail(added.error());
      fresh = *added;
      return fresh ? StoreCopies(*repository_, in, file.Hash, *made) : Status{};
    });
    if (!st) return Fail(st.error());
    StoredMedia stored{.Hash = file.Hash,
                       .Type = file.Type,
                       .URL = PictureURL(file.Hash, file.Type),
                       .Size = file.Size,
                       .New = fresh,
                       .Width = file.Width,
                       .Height = file.Height,
                       .Name = file.Name,
                       .Alt = "",
                       .ThumbWidth = thumb};
    if (!fresh) {
      // The same picture was stored before, and may have its text already.
      auto known = repository_->GetFacts(ctx, {file.Hash});
      if (!known) return Fail(known.error());
      if (!known->empty()) stored.Alt = known->front().Alt;
    }
    return UploadOutcome{.Stored = std::move(stored), .Refusal = {}, .Why = UploadRefusal::kNone};
  }

 public:
  Result<std::shared_ptr<const ServedMedia>> Serve(const Context& ctx,
                                                   std::string_view file) const override {
    const std::string key(file);
    // Taken before the database is read. If the generation moves on during the read, the entry
    // carries the old number and the next request reads again. Without a page cache it is 0 on
    // both sides, and entries do not age.
    const std::uint64_t generation = pages_ ? pages_->Generation() : 0;
    if (auto cached = cache_.Get(key); cached && cached->generation == generation) {
      // The returned pointer shares ownership of the whole Cached entry while pointing at its
      // `served`, so the bytes outlive their eviction for as long as a caller holds them.
      return std::shared_ptr<const ServedMedia>(cached, &cached->served);
    }
    const auto address = ParseMediaFile(file);
    if (!address) return Fail(interfaces::ErrNotFound());
    // Must be loaded before Read: a drop counted between here and the check after the Put shows as
    // a difference.
    const std::uint64_t drops = drops_.load();
    auto served = Read(ctx, *address, key);
    if (!served) return Fail(served.error());
    auto shared = std::make_shared<const Cached>(Cached{std::move(*served), generation});
    // The entry is charged with the size of its bytes alone. One larger than the whole cache is
    // not kept, and each request for it goes to the database.
    cache_.Put(key, shared, shared->served.Bytes.size());
    // A picture dropped while it was read (deleted, processed again) may have been read as it
    // was before: what was just kept goes again. Drop counts first and removes after, so
    // either this sees its count or its removal comes after the Put.
    if (drops_.load() != drops) cache_.Erase(key);
    return std::shared_ptr<const ServedMedia>(shared, &shared->served);
  }

  Result<std::vector<models::MediaEntry>> List(const Context& ctx) const override {
    auto entries = repository_->GetAllWithUses(ctx);
    if (!entries) return Fail(entries.error());
    for (auto& entry : *entries) entry.URL = PictureURL(entry.Hash, entry.Type);
    return entries;
  }

  // Returns the text as it was stored, so the caller can show what cleaning made of it. An empty
  // optional means there is no such picture; an error means the statement failed.
  Result<std::optional<std::string>> SetAlt(const Context& ctx, const std::string& hash,
                                            std::string_view alt) const override {
    std::string clean = CleanAlt(alt);
    auto found = repository_->SetAlt(ctx, hash, clean);
    if (!found) return Fail(found.error());
    if (!*found) return std::optional<std::string>();
    return std::optional<std::string>(std::move(clean));
  }

  Result<std::vector<models::PictureFacts>> Facts(
      const Context& ctx, const std::vector<std::string>& hashes) const override {
    return repository_->GetFacts(ctx, hashes);
  }

  Result<std::vector<std::string>> Unprocessed(const Context& ctx) const override {
    return repository_->GetProcessedBefore(ctx, models::kMediaProcessing);
  }

  // Three answers: an error when the work may be tried again (database, busy processor), a text
  // when the picture itself is refused and its row is left as it was, and an empty optional when
  // it is now, or was already, at the current processing.
  Result<std::optional<std::string>> Reprocess(const Context& ctx,
                                               const std::string& hash) const override {
    auto file = repository_->GetByHash(ctx, hash);
    if (!file) return Fail(file.error());
    if (file->Processed >= models::kMediaProcessing) return std::optional<std::string>();
    const auto format = platform::picture::RasterByMediaType(file->Type);
    if (!format) return std::optional<std::string>(std::string(kRefusedOther));
    auto made = processor_->Prepare(
        ctx, std::make_shared<const std::string>(std::move(file->Bytes)), *format);
    if (!made) {
      const auto* refusal = platform::error::DetailOf<ProcessingRefusal>(made.error());
      if (refusal == nullptr || refusal->kind == ProcessingRefusal::Kind::kBusy) {
        return Fail(made.error());
      }
      return std::optional<std::string>(refusal->message);
    }
    MediaFile clean = FileOf(*made, file->Name);
    // FileOf has just hashed the new bytes, which would give another address. From here on the
    // hash is the picture's name and need not be the digest of its bytes.
    clean.Hash = hash;  // the address stays: articles name it
    auto st = transactor_->InTransaction(ctx, [&](const Context& in) -> Status {
      if (auto done = repository_->Reprocessed(in, clean); !done) return done;
      return StoreCopies(*repository_, in, hash, *made);
    });
    if (!st) return Fail(st.error());
    // After the commit, not inside the transaction: a request coming between an earlier drop and
    // the commit could read the old row, see no later drop and keep it.
    Drop(hash);
    return std::optional<std::string>();
  }
  // Opens no transaction of its own, so a caller that changes a picture in its own calls this
  // after its commit.
  void Forget(const std::string& hash) const override { Drop(hash); }

  Result<MediaDeletion> Delete(const Context& ctx, const std::string& hash) const override {
    auto outcome = repository_->DeleteUnused(ctx, hash);
    // A picture still in use, or missing, leaves the cache as it is.
    if (outcome && *outcome == MediaDeletion::kDeleted) Drop(hash);
    return outcome;
  }

 private:
  // Lets go of every kept file of the picture `hash` (itself, its copies, its share image),
  // once its change is committed.
  void Drop(const std::string& hash) const {
    drops_.fetch_add(1);
    // Keys are the requested file names, which begin with the hash: one prefix removes
    // "<hash>.png", "<hash>-480.webp" and "<hash>-share.jpg" together.
    cache_.ErasePrefix(hash);
  }

  // What `address` names, from the database. A picture is found under its own extension only.
  Result<ServedMedia> Read(const Context& ctx, const MediaAddress& address,
                           const std::string& key) const {
    using Kind = MediaAddress::Kind;
    if (address.kind == Kind::kPicture) {
      auto found = repository_->GetByHash(ctx, address.hash);
      if (!found) return Fail(found.error());
      if (found->Type != address.type) return Fail(interfaces::ErrNotFound());
      return ServedMedia{
          .Bytes = std::move(found->Bytes), .Type = found->Type, .Tag = address.hash};
    }
    // Variants are looked up by kind, type and exact width. The share image's address has no width
    // to give, so the plan's is used, and it must equal the width the image was stored with or the
    // lookup finds nothing.
    Result<std::string> bytes =
        address.kind == Kind::kCoverShare ? repository_->GetShareImage(ctx, address.hash)
        : address.kind == Kind::kShare
            ? repository_->GetVariant(ctx, address.hash, "share", "image/jpeg",
                                      BlogPlan().share_width)
            : repository_->GetVariant(ctx, address.hash, "copy", address.type, address.width);
    if (!bytes) return Fail(bytes.error());
    // The address names these bytes and no others: it is their tag.
    return ServedMedia{.Bytes = std::move(*bytes), .Type = address.type, .Tag = key};
  }

  // A served file with the page cache's generation when it was read.
  struct Cached {
    ServedMedia served;
    // Compared for equality by Serve; stays 0 when there is no page cache.
    std::uint64_t generation = 0;
  };

  std::shared_ptr<interfaces::MediaRepository> repository_;
  std::shared_ptr<interfaces::Transactor> transactor_;
  std::shared_ptr<Processor> processor_;
  std::shared_ptr<const interfaces::Cache> pages_;
  mutable platform::lru::SizedLRU<Cached> cache_;
  // Drops so far (sequentially consistent: Serve's reasoning needs one order of them all).
  mutable std::atomic<std::uint64_t> drops_{0};
};

// `text` cut to at most `most` bytes at the end of a character.
std::string_view CutAtCharacter(std::string_view text, std::size_t most) {
  if (text.size() <= most) return text;
  // text[end] is the first byte cut off. While it is a continuation byte (10xxxxxx) the cut would
  // split a character, so it moves back. With 199 Latin letters and one two-byte letter, byte 200
  // is the second half of that letter, and the cut goes to 199.
  std::size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::shared_ptr<interfaces::MediaLibrary> Init(
    std::shared_ptr<interfaces::MediaRepository> repository,
    std::shared_ptr<interfaces::Transactor> transactor, std::shared_ptr<Processor> processor,
    std::shared_ptr<const interfaces::Cache> pages, std::size_t cache_bytes) {
  return std::make_shared<mediaLibrary>(std::move(repository), std::move(transactor),
                                        std::move(processor), std::move(pages), cache_bytes);
}

std::string CleanName(std::string_view name) {
  // Comes first because the cut at the end relies on well-formed UTF-8 to find where characters
  // begin.
  if (!platform::validate::ValidUTF8(name)) return "";
  if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  std::string out;
  for (char c : name) {
    // The cast matters where char is signed: bytes of non-Latin letters would be negative, compare
    // below 0x20 and be lost.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
  }
  return std::string(CutAtCharacter(out, kMostName));
}

std::string CleanAlt(std::string_view alt) {
  if (!platform::validate::ValidUTF8(alt)) return "";
  std::string out;
  // A space and not nothing, so that words on two lines stay apart. Done before trimming, so that
  // line breaks at either end go as well.
  for (char c : alt) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  // `first` exists, so the last non-space exists too. For "  spaced  " they are 2 and 7, which
  // gives 6 bytes.
  out = out.substr(first, out.find_last_not_of(' ') - first + 1);
  std::size_t characters = 0, end = 0;
  // Counts characters while `end` moves in bytes: 190 Latin letters and 8 two-byte ones are 198
  // characters in 206 bytes, and are kept whole.
  while (end < out.size() && characters < interfaces::MediaLibrary::kMostAlt) {
    end += platform::validate::DecodeAt(out, end).size;
    ++characters;
  }
  out.resize(end);
  return out;
}

}  // namespace blog::services::media
