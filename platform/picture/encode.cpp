/*
 * Makes resized images and encodes images into byte strings. The two resizing functions mostly
 * describe work that libvips carries out when an encoder asks for pixels, so a failure that starts
 * in decoding or scaling can surface in Save. Errors from libvips are built through the Budget
 * passed in. WebP output takes one more step, through StripWebP, before it is returned.
 */
#include "platform/picture/encode.h"

#include <algorithm>

#include "platform/picture/lossless_strip.h"

namespace platform::picture::detail {

using error::Fail;
using error::Result;

namespace {

// Qualities where the copies look like the photo at a reading distance and weigh little; the
// encoders' effort where a 1600-pixel copy takes a small part of a second.
constexpr int kJPEGQuality = 82;
constexpr int kWebPQuality = 80;
// Effort trades time for size: libvips takes 0 to 6 for WebP and 0 to 9 for AVIF.
constexpr int kWebPEffort = 4;
// Each encoder has its own quality scale, so 55 here is not comparable with JPEG's 82.
constexpr int kAVIFQuality = 55;
constexpr int kAVIFEffort = 2;
constexpr int kPNGCompression = 6;

// Takes over `buffer`, which libvips allocated with GLib, hence g_free; the caller must not use it
// afterwards.
std::string Take(void* buffer, std::size_t length) {
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

}  // namespace

Result<std::string> Save(VipsImage* image, Format format, const Style& style,
                         const Budget& budget) {
  void* buffer = nullptr;
  std::size_t length = 0;
  int status = -1;
  switch (format) {
    case Format::kJPEG:
      // The options are C varargs: names and values must stay paired, with a final nullptr. The
      // bools of Style are promoted to int, which is what a gboolean is.
      status =
          vips_jpegsave_buffer(image, &buffer, &length, "Q", kJPEGQuality, "strip", TRUE,
                               "optimize_coding", TRUE, "interlace", style.progressive, nullptr);
      break;
    case Format::kPNG:
      // With a palette the encoder reduces the picture to at most 256 colours.
      status = vips_pngsave_buffer(image, &buffer, &length, "strip", TRUE, "compression",
                                   kPNGCompression, "palette", style.palette, nullptr);
      break;
    case Format::kWebP:
      status =
          vips_webpsave_buffer(image, &buffer, &length, "Q", kWebPQuality, "effort", kWebPEffort,
                               "lossless", style.lossless, "strip", TRUE, nullptr);
      break;
    case Format::kAVIF:
      // The HEIF saver's default compression is not AV1, so it has to be named to get an AVIF.
      status = vips_heifsave_buffer(image, &buffer, &length, "Q", kAVIFQuality, "effort",
                                    kAVIFEffort, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1,
                                    "strip", TRUE, nullptr);
      break;
    case Format::kGIF:
    case Format::kSVG:
      // Returns before an encoder has run, so there is no buffer to free.
      return Fail("picture: not written as " + std::string(Extension(format)));
  }
  if (status != 0) {
    return Fail(budget.Failure("picture: cannot write " + std::string(Extension(format))));
  }
  std::string bytes = Take(buffer, length);
  if (format != Format::kWebP) return bytes;
  auto clean = StripWebP(bytes);
  // A plain error and not a Refusal: the bytes come from the encoder, not from the caller's file.
  if (!clean) return Fail("picture: the WebP encoder wrote an unreadable file");
  return std::move(*clean);
}

// VIPS_SIZE_DOWN never enlarges: asked for 1600, a 3200 × 2400 image becomes 1600 × 1200, but an
// 800-pixel one stays 800 wide. Callers should read the size from the result.
Result<Image> ScaledToWidth(VipsImage* image, int width, const Budget& budget) {
  VipsImage* out = nullptr;
  // The height is no bound: the width decides the scale.
  if (vips_thumbnail_image(image, &out, width, "height", VIPS_MAX_COORD, "size", VIPS_SIZE_DOWN,
                           "no_rotate", TRUE, nullptr) != 0) {
    return Fail(budget.Failure("picture: cannot scale"));
  }
  return Image(out);
}

Result<Image> CoverCrop(VipsImage* image, int width, int height, std::uint32_t background,
                        const Budget& budget) {
  VipsImage* out = nullptr;
  // The larger of the two ratios decides the scale. For 800 × 800 into 1200 × 630 they are 1.5 and
  // 0.7875, so it grows to 1200 × 1200 and loses 285 rows at the top and at the bottom.
  if (vips_thumbnail_image(image, &out, width, "height", height, "size", VIPS_SIZE_BOTH, "crop",
                           VIPS_INTERESTING_CENTRE, "no_rotate", TRUE, nullptr) != 0) {
    return Fail(budget.Failure("picture: cannot crop"));
  }
  Image cropped(out);
  // Grey becomes three bands here, to match the three background values used below.
  if (cropped->Type != VIPS_INTERPRETATION_sRGB) {
    if (vips_colourspace(cropped.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
      return Fail(budget.Failure("picture: cannot convert to sRGB"));
    }
    cropped.reset(out);
  }
  if (vips_image_hasalpha(cropped.get())) {
    // Split into red, green and blue: 0x336699 gives 51, 102, 153.
    const double rgb[3] = {static_cast<double>((background >> 16) & 0xff),
                           static_cast<double>((background >> 8) & 0xff),
                           static_cast<double>(background & 0xff)};
    VipsArrayDouble* colour = vips_array_double_new(rgb, 3);
    const int status = vips_flatten(cropped.get(), &out, "background", colour, nullptr);
    // Released before the status is checked, so the failure path does not leak it.
    vips_area_unref(VIPS_AREA(colour));
    if (status != 0) return Fail(budget.Failure("picture: cannot flatten"));
    cropped.reset(out);
  }
  return cropped;
}

}  // namespace platform::picture::detail
