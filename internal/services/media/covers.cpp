/*
 * Looks up what is known about the covers of pages and makes share images for covers that are the
 * site's own files. Prepare reads the library and the repository in one batch each and stores the
 * result per address; Find afterwards answers from memory alone, so it has to come after a Prepare
 * for the same address. MakeShareImage only writes to the repository: an address already
 * remembered keeps its old facts until the cache's generation changes or the map is emptied. The
 * map is guarded by `mu_`, which is not held during the reads.
 */
#include "internal/services/media/covers.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "internal/services/media/address.h"
#include "platform/digest/sha256.h"
#include "platform/sniff/sniff.h"

namespace blog::services::media {

using interfaces::CoverFacts;
using platform::async::Context;
using platform::error::Fail;
using platform::error::Result;
using platform::error::Status;

namespace {

// What a file of the site's own is, for drawing it: a raster format by its first bytes, or SVG.
std::optional<platform::picture::Format> FormatOfSiteFile(std::string_view bytes) {
  // The first bytes settle a raster format, but "<svg" is searched for in the whole file, since an
  // XML prolog or a long comment may push it past the sniffed part.
  const std::string_view head = bytes.substr(0, platform::sniff::kSniffBytes);
  if (auto raster = platform::sniff::Image(head)) {
    return platform::picture::RasterByMediaType(raster->media_type);
  }
  if (platform::sniff::LooksLikeMarkup(head) && bytes.find("<svg") != std::string_view::npos) {
    return platform::picture::Format::kSVG;
  }
  return std::nullopt;
}

// A failure that is the file's (missing, too large, no picture, refused by processing for
// what it is), not the server's.
bool IsPictureProblem(const platform::error::Error& error) {
  // When processing gave a refusal, its kind alone decides; a refusal of another kind counts as
  // the server's failure and is passed on to the caller.
  const auto* refusal = platform::error::DetailOf<ProcessingRefusal>(error);
  if (refusal != nullptr) {
    return refusal->kind == ProcessingRefusal::Kind::kNotAPicture ||
           refusal->kind == ProcessingRefusal::Kind::kTooLarge;
  }
  return platform::error::DetailOf<FileProblem>(error) != nullptr;
}

class covers final : public interfaces::Covers {
 public:
  explicit covers(CoversDeps deps) : deps_(std::move(deps)) {}

  Status Prepare(const Context& ctx, std::span<const std::string> addresses) const override {
    // Taken before the reads. If the generation moves on meanwhile, the results carry the old
    // number and the next Prepare reads them again; taken afterwards, stale facts would pass as
    // current.
    const std::uint64_t generation = deps_.cache->Generation();
    std::vector<std::string> unknown = Unknown(addresses, generation);
    if (unknown.empty()) return {};
    std::vector<std::string> hashes, files;
    for (const std::string& address : unknown) {
      const auto media = ParseMediaAddress(address);
      // The address of a copy or a share image goes into neither list, as SiteFile refuses
      // "/media/" too. It stays in `unknown` and is remembered with empty facts.
      if (media && media->kind == MediaAddress::Kind::kPicture) {
        hashes.push_back(media->hash);
      } else if (SiteFile(address)) {
        // The full address, query included, because share images are stored under the cover
        // exactly as written.
        files.push_back(address);
      }
    }
    auto pictures = deps_.library->Facts(ctx, hashes);
    if (!pictures) return Fail(pictures.error());
    auto shares = deps_.repository->GetShareImages(ctx, files);
    if (!shares) return Fail(shares.error());
    std::unordered_map<std::string, CoverFacts> found;
    for (auto& picture : *pictures) {
      // Keyed by the address rebuilt from the stored type, so a JPEG asked for as "<hash>.png"
      // finds no entry and gets empty facts.
      CoverFacts& facts = found[PictureURL(picture.Hash, picture.Type)];
      // Must come before the move below, which may empty the hash.
      if (picture.Share) facts.Share = ShareURL(picture.Hash);
      facts.Picture = std::move(picture);
    }
    for (const auto& share : *shares) found[share.Cover].Share = CoverShareURL(share.Hash);
    Remember(unknown, found, generation);
    return {};
  }

  // Null means the address was not prepared or has been dropped since; empty facts mean it was
  // looked up and nothing was found. The generation is not compared here. The shared pointer keeps
  // the facts alive even if the map is cleared while the caller uses them.
  std::shared_ptr<const CoverFacts> Find(std::string_view address) const override {
    std::shared_lock lock(mu_);
    auto known = known_.find(std::string(address));
    return known == known_.end() ? nullptr : known->second.facts;
  }

  Status MakeShareImage(const Context& ctx, std::string_view address) const override {
    const auto relative = SiteFile(address);
    if (!relative) return {};
    auto bytes = deps_.processor->ReadWithin(ctx, deps_.web_root, *relative, kMostCoverFile);
    // A cover that names no file, or a file that is no picture, shows as it is (broken, most
    // likely) and is shared as it is: nothing to make.
    if (!bytes) return IsPictureProblem(bytes.error()) ? Status{} : Fail(bytes.error());
    const auto format = FormatOfSiteFile(*bytes);
    if (!format) return {};
    // Hashed here because the bytes are moved into the processor further down.
    const std::string source_hash = platform::digest::SHA256Hex(*bytes);
    const std::string cover(address);
    auto stored = deps_.repository->GetShareImages(ctx, {cover});
    if (!stored) return Fail(stored.error());
    // The file is unchanged since its share image was made, so the costly drawing is skipped. A
    // file replaced under the same address has another hash and is drawn again.
    if (!stored->empty() && stored->front().SourceHash == source_hash) return {};
    auto share = deps_.processor->Share(ctx, std::make_shared<const std::string>(std::move(*bytes)),
                                        *format);
    if (!share) return IsPictureProblem(share.error()) ? Status{} : Fail(share.error());
    // Members are initialised in the order written, so the hash is computed before the bytes are
    // moved away.
    models::ShareImage image{.Cover = cover,
                             .SourceHash = source_hash,
                             .Hash = platform::digest::SHA256Hex(share->bytes),
                             .Bytes = std::move(share->bytes)};
    return deps_.repository->PutShareImage(ctx, image);
  }

 private:
  struct Known {
    std::uint64_t generation = 0;
    std::shared_ptr<const CoverFacts> facts;
  };

  // The addresses among `addresses` that are not known for `generation`, each once.
  std::vector<std::string> Unknown(std::span<const std::string> addresses,
                                   std::uint64_t generation) const {
    std::vector<std::string> out;
    std::shared_lock lock(mu_);
    for (const std::string& address : addresses) {
      if (address.empty() || std::find(out.begin(), out.end(), address) != out.end()) continue;
      auto known = known_.find(address);
      // Without `remember` every address counts as unknown, yet Remember still stores the results,
      // as Find has no other source.
      if (!deps_.remember || known == known_.end() || known->second.generation != generation) {
        out.push_back(address);
      }
    }
    return out;
  }

  void Remember(const std::vector<std::string>& addresses,
                std::unordered_map<std::string, CoverFacts>& found,
                std::uint64_t generation) const {
    std::unique_lock lock(mu_);
    // Counts addresses already in the map twice, so it may clear a little early. With 4090 known
    // and 10 coming in, 4100 exceeds 4096 and only the 10 remain.
    if (known_.size() + addresses.size() > kMostKnown) known_.clear();
    for (const std::string& address : addresses) {
      // An address with nothing found is stored with empty facts, which spares another lookup in
      // this generation. Moving the facts out is fine because Unknown lists each address once.
      auto facts = found.find(address);
      known_[address] =
          Known{generation, std::make_shared<const CoverFacts>(
                                facts == found.end() ? CoverFacts{} : std::move(facts->second))};
    }
  }

  CoversDeps deps_;
  // Mutable, like the map, because the interface's methods are const.
  mutable std::shared_mutex mu_;
  mutable std::unordered_map<std::string, Known> known_;
};

// Compares whole segments, so a name such as "..hidden.png" passes.
bool IsUnsafeSegment(std::string_view segment) {
  return segment.empty() || segment == "." || segment == "..";
}

}  // namespace

std::shared_ptr<interfaces::Covers> InitCovers(CoversDeps deps) {
  return std::make_shared<covers>(std::move(deps));
}

std::optional<std::string> SiteFile(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  // The explicit length 3 keeps the NUL in the set; without it the view would end before that
  // character.
  if (!address.starts_with('/') || address.starts_with("//") || address.starts_with("/media/") ||
      address.find_first_of(std::string_view("\\%\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view relative = address.substr(1);
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', start);
    // For the last segment `slash` is npos and substr clamps the huge count to the rest.
    // "img/a.png/" ends in an empty segment and is refused.
    if (IsUnsafeSegment(relative.substr(start, slash - start))) return std::nullopt;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return std::string(relative);
}

}  // namespace blog::services::media
