#include "internal/services/media/media.h"

#include "platform/digest/sha256.h"
#include "platform/lru/lru.h"
#include "platform/sniff/sniff.h"

namespace blog::services::media {

using interfaces::MediaDeletion;
using interfaces::StoredMedia;
using interfaces::UploadOutcome;
using models::MediaFile;
using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;

namespace {

std::string AddressOf(std::string_view hash, std::string_view type) {
  const auto known = platform::sniff::ImageByMediaType(type);
  // A row of another type cannot be made through Upload; it still gets an address that
  // Find resolves, without an extension.
  return "/media/" + std::string(hash) + (known ? "." + std::string(known->extension) : "");
}

class mediaLibrary final : public interfaces::MediaLibrary {
 public:
  mediaLibrary(std::shared_ptr<interfaces::MediaRepository> repository, std::size_t cache_bytes)
      : repository_(std::move(repository)), cache_(cache_bytes) {}

  Result<UploadOutcome> Upload(const Context& ctx, std::string_view bytes) const override {
    if (bytes.empty())
      return UploadOutcome{.Stored = std::nullopt, .Refusal = std::string(kRefusedEmpty)};
    const std::string_view head = bytes.substr(0, platform::sniff::kSniffBytes);
    const auto type = platform::sniff::Image(head);
    if (!type) {
      const bool markup = platform::sniff::LooksLikeMarkup(head);
      return UploadOutcome{.Stored = std::nullopt,
                           .Refusal = std::string(markup ? kRefusedSVG : kRefusedOther)};
    }
    MediaFile file;
    file.Hash = platform::digest::SHA256Hex(bytes);
    file.Type = std::string(type->media_type);
    file.Size = static_cast<std::int64_t>(bytes.size());
    file.Bytes = std::string(bytes);
    auto added = repository_->Add(ctx, file);
    if (!added) return Fail(added.error());
    StoredMedia stored{.Hash = file.Hash,
                       .Type = file.Type,
                       .URL = AddressOf(file.Hash, file.Type),
                       .Size = file.Size,
                       .New = *added};
    return UploadOutcome{.Stored = std::move(stored), .Refusal = {}};
  }

  Result<std::shared_ptr<const MediaFile>> Find(const Context& ctx,
                                                const std::string& hash) const override {
    if (auto cached = cache_.Get(hash)) return cached;
    auto file = repository_->GetByHash(ctx, hash);
    if (!file) return Fail(file.error());
    auto shared = std::make_shared<const MediaFile>(std::move(*file));
    cache_.Put(hash, shared, shared->Bytes.size());
    return shared;
  }

  Result<std::vector<models::MediaEntry>> List(const Context& ctx) const override {
    auto entries = repository_->GetAllWithUses(ctx);
    if (!entries) return Fail(entries.error());
    for (auto& entry : *entries) entry.URL = AddressOf(entry.Hash, entry.Type);
    return entries;
  }

  void Forget(const std::string& hash) const override { cache_.Erase(hash); }

  Result<MediaDeletion> Delete(const Context& ctx, const std::string& hash) const override {
    auto outcome = repository_->DeleteUnused(ctx, hash);
    if (outcome && *outcome == MediaDeletion::kDeleted) cache_.Erase(hash);
    return outcome;
  }

 private:
  std::shared_ptr<interfaces::MediaRepository> repository_;
  mutable platform::lru::SizedLRU<MediaFile> cache_;
};

}  // namespace

std::shared_ptr<interfaces::MediaLibrary> Init(
    std::shared_ptr<interfaces::MediaRepository> repository, std::size_t cache_bytes) {
  return std::make_shared<mediaLibrary>(std::move(repository), cache_bytes);
}

}  // namespace blog::services::media
