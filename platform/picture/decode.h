#pragma once
// Reading a picture with libvips: its format's own loader, the pixel budget checked on the
// header, every pixel decoded into memory (so that a file cut short or corrupt fails here),
// and the picture turned upright in 8-bit sRGB (or grey). Private to platform/picture.

#include <cstdint>
#include <string_view>

#include "platform/error/error.h"
#include "platform/picture/picture.h"
#include "platform/picture/vips_support.h"

namespace platform::picture::detail {

struct Decoded {
  Image loaded;  // the loader's image; `pixels` was computed from it
  Image pixels;  // every pixel, in memory: frames one below the other
  int width = 0;
  int frame_height = 0;
  int frames = 1;
  bool palette = false;  // a PNG stored with a palette
};

struct DecodeOptions {
  bool all_frames = false;  // GIF and WebP: every frame (else the first)
  double svg_scale = 1.0;   // SVG: drawn at this scale of its own size
};

// Decodes `bytes`, which must outlive the result. Errors: Refusal kUndecodable (with libvips's
// message), kTooManyPixels (before any pixel is decoded), kTimedOut.
error::Result<Decoded> Decode(std::string_view bytes, Format format, const DecodeOptions& options,
                              std::uint64_t max_pixels, const Budget& budget);

// `image` with no metadata left but how its frames play (frame height, delays, loops): a copy
// that shares its pixels.
error::Result<Image> WithoutMetadata(VipsImage* image);

// The first frame of `decoded`, upright by its EXIF orientation, in 8-bit sRGB or 8-bit grey
// (with its alpha, if any), without metadata, computed from the pixels in memory as it is read.
error::Result<Image> Upright(const Decoded& decoded, const Budget& budget);

}  // namespace platform::picture::detail
