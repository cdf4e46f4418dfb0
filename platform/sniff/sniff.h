#pragma once
// Telling a raster image's format from its own first bytes, never from a name or a claimed
// type: the bytes are what a browser will decode.
//
// Pure functions; any thread.

#include <optional>
#include <string_view>

namespace platform::sniff {

// A raster format the web knows: its media type ("image/png") and the file extension used
// in addresses ("png").
struct ImageType {
  std::string_view media_type;
  std::string_view extension;

  bool operator==(const ImageType&) const = default;
};

// How many first bytes Image needs at most to decide.
inline constexpr std::size_t kSniffBytes = 64;

// The format whose signature `head` (a file's first bytes) starts with: PNG, JPEG, GIF (87a
// or 89a), WebP (a RIFF container of kind WEBP) or AVIF (an ISO media file whose "ftyp" box
// names the brand "avif" or "avis", as its major or a compatible brand). Nothing for any other
// bytes, for too few of them, and for look-alikes such as HEIC or a RIFF of another kind.
std::optional<ImageType> Image(std::string_view head);

// Whether `head` starts like markup (SVG, XML, HTML): after an optional UTF-8 byte order mark
// and white space, a '<'. Lets a caller say why such a file is refused.
bool LooksLikeMarkup(std::string_view head);

// The format that Image gives the extension `extension` (lower case, no dot), or nothing.
std::optional<ImageType> ImageByExtension(std::string_view extension);
// The format that Image gives the media type `media_type` ("image/png"), or nothing.
std::optional<ImageType> ImageByMediaType(std::string_view media_type);

}  // namespace platform::sniff
