/*
 * Reads picture addresses into a MediaAddress and writes them back, keeping no state. Parsing
 * starts at the end: the extension gives the media type, then the hash is cut off the stem and
 * whatever is left after it decides the kind. The functions that build addresses use the same
 * prefix and suffix constants as the parser, so a change to one of those reaches both directions.
 */
#include "internal/services/media/address.h"

#include <charconv>

#include "platform/digest/sha256.h"
#include "platform/sniff/sniff.h"

namespace blog::services::media {

namespace {

constexpr std::string_view kPrefix = "/media/";
constexpr std::string_view kShare = "-share";
constexpr std::string_view kCoverShare = "share-";
constexpr std::size_t kHashLength = 64;
// Inclusive: a width of 100000 is still read, 100001 is not.
constexpr std::int64_t kMostWidth = 100'000;

std::optional<std::string> TypeOfExtension(std::string_view extension) {
  const auto known = platform::sniff::ImageByExtension(extension);
  if (!known) return std::nullopt;
  return std::string(known->media_type);
}

// "<hash>" followed by `rest`, or nothing.
std::optional<std::string_view> AfterHash(std::string_view stem, std::string& hash) {
  if (stem.size() < kHashLength) return std::nullopt;
  // Set before the check, so a refused stem leaves its first 64 characters here; ParseMediaFile
  // then discards the whole address.
  hash = std::string(stem.substr(0, kHashLength));
  if (!platform::digest::IsSHA256Hex(hash)) return std::nullopt;
  return stem.substr(kHashLength);
}

}  // namespace

std::optional<MediaAddress> ParseMediaFile(std::string_view file) {
  // The last dot counts: "<hash>.jpg.jpg" leaves the stem "<hash>.jpg", whose ".jpg" after the
  // hash fails as a width.
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto type = TypeOfExtension(file.substr(dot + 1));
  if (!type) return std::nullopt;
  std::string_view stem = file.substr(0, dot);
  MediaAddress address;
  address.type = std::move(*type);
  // No hash can be mistaken for this form, since "s" is not a hex digit.
  if (stem.starts_with(kCoverShare)) {
    auto rest = AfterHash(stem.substr(kCoverShare.size()), address.hash);
    if (!rest || !rest->empty() || address.type != "image/jpeg") return std::nullopt;
    address.kind = MediaAddress::Kind::kCoverShare;
    return address;
  }
  auto rest = AfterHash(stem, address.hash);
  if (!rest) return std::nullopt;
  // Kind and width keep their defaults, kPicture and 0.
  if (rest->empty()) return address;
  if (*rest == kShare) {
    if (address.type != "image/jpeg") return std::nullopt;
    address.kind = MediaAddress::Kind::kShare;
    return address;
  }
  // "-<width>": digits only, no leading zero, within reason.
  if (rest->size() < 2 || (*rest)[0] != '-' || (*rest)[1] < '1' || (*rest)[1] > '9') {
    return std::nullopt;
  }
  const std::string_view digits = rest->substr(1);
  std::int64_t width = 0;
  // from_chars stops at the first character that is no digit and reports overflow as an error. For
  // "480x" it yields 480 with `end` at the "x", which is why `end` must reach the end of the
  // digits as well.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), width);
  if (error != std::errc() || end != digits.data() + digits.size() || width > kMostWidth) {
    return std::nullopt;
  }
  address.kind = MediaAddress::Kind::kCopy;
  address.width = width;
  return address;
}

std::optional<MediaAddress> ParseMediaAddress(std::string_view address) {
  if (!address.starts_with(kPrefix)) return std::nullopt;
  return ParseMediaFile(address.substr(kPrefix.size()));
}

std::string PictureURL(std::string_view hash, std::string_view type) {
  const auto known = platform::sniff::ImageByMediaType(type);
  // A row of another type cannot be made through an upload; it still gets an address that
  // resolves, without an extension.
  std::string url = std::string(kPrefix) + std::string(hash);
  if (known) url += "." + std::string(known->extension);
  return url;
}

std::string CopyURL(std::string_view hash, std::int64_t width, std::string_view type) {
  const auto known = platform::sniff::ImageByMediaType(type);
  return std::string(kPrefix) + std::string(hash) + "-" + std::to_string(width) + "." +
         std::string(known ? known->extension : "");
}

std::string ShareURL(std::string_view hash) {
  return std::string(kPrefix) + std::string(hash) + std::string(kShare) + ".jpg";
}

std::string CoverShareURL(std::string_view hash) {
  return std::string(kPrefix) + std::string(kCoverShare) + std::string(hash) + ".jpg";
}

}  // namespace blog::services::media
