#pragma once
// The addresses pictures are served at, made and read in one place:
//   /media/<hash>.<ext>          the picture itself
//   /media/<hash>-<width>.<ext>  a copy of it at that width, in the format of that extension
//   /media/<hash>-share.jpg      its share image
//   /media/share-<hash>.jpg      the share image of a cover that is no upload (named by the
//                                share image's own hash)
// <hash> is 64 lower-case hex digits; <ext> one of the picture formats' extensions. Every
// address names bytes that never change, so each may be kept by browsers for good.
//
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace blog::services::media {

struct MediaAddress {
  enum class Kind { kPicture, kCopy, kShare, kCoverShare };
  Kind kind = Kind::kPicture;
  std::string hash;        // the picture's (kCoverShare: the share image's own)
  std::int64_t width = 0;  // kCopy
  std::string type;        // the media type its extension names ("image/webp")
};

// What `file`, the part of an address after "/media/", names; nothing when it names nothing
// (another spelling, an unknown extension, a width that is no positive number).
std::optional<MediaAddress> ParseMediaFile(std::string_view file);
// The same for a whole address ("/media/..."), and only for one.
std::optional<MediaAddress> ParseMediaAddress(std::string_view address);

// The address of the picture `hash` of media type `type` (an unknown type: no extension).
std::string PictureURL(std::string_view hash, std::string_view type);
// The address of its copy at `width` in `type`.
std::string CopyURL(std::string_view hash, std::int64_t width, std::string_view type);
// The address of its share image.
std::string ShareURL(std::string_view hash);
// The address of the share image with the hash `hash` of a cover that is no upload.
std::string CoverShareURL(std::string_view hash);

}  // namespace blog::services::media
