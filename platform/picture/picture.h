#pragma once
// Pictures made safe and fit for the web, on libvips: an uploaded file is decoded in full (a
// file that does not decode is refused), checked against a pixel budget before its pixels are
// decoded (decompression bombs), turned upright by its EXIF orientation, converted to 8-bit
// sRGB and encoded again without any metadata (EXIF, GPS, XMP, IPTC, comments, colour
// profiles); GIFs and animated PNGs keep their frames as they are and lose only their metadata
// blocks. From the clean picture come smaller copies at the widths asked for and a share image
// of a fixed size, cropped to fill it.
//
//   platform::picture::Configure({});                  // once, before the first call
//   auto made = platform::picture::Prepare(bytes, Format::kJPEG, plan, limits);
//   if (!made) if (auto* r = platform::error::DetailOf<Refusal>(made.error())) ...
//
// Threads: every function may be called from any thread, several at once. They are slow and
// block (a 40-megapixel photo takes about a second of one core): never call them on a thread
// that serves requests. libvips's own helper threads are bounded by Configure.
//
// Errors: a picture that cannot be used fails with an error that carries a Refusal (DetailOf)
// saying why; any other failure (libvips out of memory, an encoder that fails) carries none.
// Error texts are English and may quote libvips's own message.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

namespace platform::picture {

enum class Format : std::uint8_t { kJPEG, kPNG, kGIF, kWebP, kAVIF, kSVG };

// "image/jpeg", ...; "image/svg+xml" for SVG.
std::string_view MediaType(Format format);
// "jpg", "png", "gif", "webp", "avif", "svg".
std::string_view Extension(Format format);
// The raster format with this media type ("image/png"), or nothing (SVG included: it is only
// ever read, for share images, never stored).
std::optional<Format> RasterByMediaType(std::string_view media_type);

// Process-wide set-up of libvips. The first call initialises it; later calls change nothing.
struct Settings {
  // Helper threads libvips may run for one operation (its "concurrency").
  int threads_per_operation = 1;
};
void Configure(const Settings& settings);

// Bounds of one call.
struct Limits {
  // Pixels of the whole picture, every frame of an animation counted: more is refused before
  // any pixel is decoded.
  std::uint64_t max_pixels = 40'000'000;
  // When the work is abandoned (the call then fails with Refusal::kTimedOut).
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

struct Refusal {
  enum class Kind : std::uint8_t {
    kUndecodable,    // not a whole picture of its format (truncated, corrupt, no frames)
    kTooManyPixels,  // over Limits::max_pixels; `pixels` says how many it has
    kTimedOut,       // Limits::deadline passed during the work
  };
  Kind kind = Kind::kUndecodable;
  std::uint64_t pixels = 0;
};

// One encoded picture.
struct Encoded {
  Format format = Format::kJPEG;
  int width = 0;
  int height = 0;
  std::string bytes;
};

// What Prepare makes, besides the picture itself.
struct Plan {
  // Widths of the smaller copies, ascending; only those below the picture's own width are
  // made, and when the picture is narrower than the last one, a copy at its own width in
  // `extra_format` too.
  std::vector<int> widths = {480, 960, 1600};
  // The copies come in the picture's own format and, unless that is it already, in this one.
  std::optional<Format> extra_format = Format::kWebP;
  // The share image: exactly this size, a JPEG, the picture scaled to cover it and cropped
  // around its centre, transparency laid on `background` (0xRRGGBB).
  int share_width = 1200;
  int share_height = 630;
  std::uint32_t background = 0xf7f6f3;
};

struct Prepared {
  // The clean picture, at its own size and in its own format (GIF and animated PNG: the same
  // frames, metadata blocks removed).
  Encoded picture;
  // More than one frame: no smaller copies are made of it.
  bool animated = false;
  // The smaller copies: by format (the picture's own first), then by width.
  std::vector<Encoded> variants;
  // The share image (of the first frame).
  Encoded share;
};

// Makes an upload of format `format` (as told by its first bytes; SVG is not taken) safe and
// its copies. Pure apart from libvips's bounded memory; the result belongs to the caller.
platform::error::Result<Prepared> Prepare(std::string_view bytes, Format format, const Plan& plan,
                                          const Limits& limits);

// The share image of `bytes`, a picture of any Format, SVG included (drawn at the size that
// covers the share image; its external references are never loaded).
platform::error::Result<Encoded> Share(std::string_view bytes, Format format, const Plan& plan,
                                       const Limits& limits);

// The most memory libvips has held at once for pixels since the process started, in bytes
// (for the figures of the benchmarks and the bounds checked by tests).
std::size_t PeakPixelMemory();

}  // namespace platform::picture
