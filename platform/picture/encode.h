#pragma once
// Writing pictures with libvips, always without metadata, and the two ways a picture is made
// smaller: scaled to a width, or scaled to cover a box and cropped to it. Private to
// platform/picture.

#include <cstdint>
#include <string>

#include "platform/error/error.h"
#include "platform/picture/picture.h"
#include "platform/picture/vips_support.h"

namespace platform::picture::detail {

struct Style {
  bool lossless = false;     // WebP: lossless (for pictures that came as PNG)
  bool palette = false;      // PNG: with a palette (for pictures that came with one)
  bool progressive = false;  // JPEG: progressive (small copies: shown as they arrive)
};

// `image` encoded as `format` (not SVG, not GIF) with every frame it has.
error::Result<std::string> Save(VipsImage* image, Format format, const Style& style,
                                const Budget& budget);

// `image` scaled down to `width`, its height in proportion.
error::Result<Image> ScaledToWidth(VipsImage* image, int width, const Budget& budget);

// `image` scaled to cover `width` × `height` (up, when it is smaller) and cropped around its
// centre to exactly that, in sRGB with any transparency laid on `background` (0xRRGGBB).
error::Result<Image> CoverCrop(VipsImage* image, int width, int height, std::uint32_t background,
                               const Budget& budget);

}  // namespace platform::picture::detail
