/*
 * Turns a picture's bytes into pixels in memory, and those into an upright still. Decode has the
 * format's loader read the header, compares its dimensions with the pixel budget, and only then
 * runs the decode, so a file with a broken body fails there and not in a later step. Upright
 * starts from those pixels, takes the first frame or applies the orientation, then converts
 * colours and removes metadata. libvips computes lazily and carries metadata along, so the order
 * of the steps matters.
 */
#include "platform/picture/decode.h"

#include <string>

namespace platform::picture::detail {

namespace {

using error::Fail;
using error::Result;

// The loader's image of `bytes`: only the header is read here. Every loader stops at the
// first error in the data, and reads front to back (no copy of the file's pixels is kept
// beside the one Decode makes).
Result<Image> Load(std::string_view bytes, Format format, const DecodeOptions& options) {
  // The loader's parameter is not const, but it only reads the bytes. It makes no copy of them, so
  // they must stay alive while the image can still read.
  void* data = const_cast<char*>(bytes.data());
  const std::size_t size = bytes.size();
  // For libvips -1 means every frame, stacked into one tall image.
  const int frames = options.all_frames ? -1 : 1;
  VipsImage* out = nullptr;
  // Stays -1 for a value that matches no case, which then ends as a failure and not as a null
  // image.
  int status = -1;
  switch (format) {
    case Format::kJPEG:
      status = vips_jpegload_buffer(data, size, &out, "fail_on", VIPS_FAIL_ON_ERROR, "access",
                                    VIPS_ACCESS_SEQUENTIAL, nullptr);
      break;
    case Format::kPNG:
      status = vips_pngload_buffer(data, size, &out, "fail_on", VIPS_FAIL_ON_ERROR, "access",
                                   VIPS_ACCESS_SEQUENTIAL, nullptr);
      break;
    case Format::kGIF:
      status = vips_gifload_buffer(data, size, &out, "n", frames, "fail_on", VIPS_FAIL_ON_ERROR,
                                   "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
      break;
    case Format::kWebP:
      status = vips_webpload_buffer(data, size, &out, "n", frames, "fail_on", VIPS_FAIL_ON_ERROR,
                                    "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
      break;
    case Format::kAVIF:
      status = vips_heifload_buffer(data, size, &out, "fail_on", VIPS_FAIL_ON_ERROR, "access",
                                    VIPS_ACCESS_SEQUENTIAL, nullptr);
      break;
    case Format::kSVG:
      status = vips_svgload_buffer(data, size, &out, "scale", options.svg_scale, "fail_on",
                                   VIPS_FAIL_ON_ERROR, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
      break;
  }
  if (status != 0) {
    return Fail(Refused({.kind = Refusal::Kind::kUndecodable},
                        VipsFailure("picture: cannot read the header").Text()));
  }
  return Image(out);
}

Result<Image> ToEightBitSRGB(Image image);

// `image` in 8-bit sRGB or grey, without metadata.
Result<Image> Clean(Image image) {
  // Conversion comes first because the colour profile is metadata too: once removed, there would
  // be nothing to convert through.
  auto converted = ToEightBitSRGB(std::move(image));
  if (!converted) return converted;
  return WithoutMetadata(converted->get());
}

bool IsGrey(VipsInterpretation interpretation) {
  return interpretation == VIPS_INTERPRETATION_B_W || interpretation == VIPS_INTERPRETATION_GREY16;
}

// `image` in 8-bit sRGB or grey. A picture with a colour profile is converted through it; one
// whose profile libvips cannot use is taken as it is.
Result<Image> ToEightBitSRGB(Image image) {
  VipsImage* out = nullptr;
  // Grey pictures skip the profile, since a transform to sRGB would turn their single grey band
  // into three.
  if (vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME) != 0 && vips_icc_present() &&
      !IsGrey(image->Type)) {
    if (vips_icc_transform(image.get(), &out, "srgb", "embedded", TRUE, nullptr) == 0) {
      image.reset(out);
    } else {
      // libvips gathers error text in a buffer; left there, the text of this tolerated failure
      // could show up in a later message.
      vips_error_clear();
    }
  }
  // A 16-bit grey picture becomes 8-bit B_W here, and a CMYK one whose profile failed still
  // becomes sRGB.
  const VipsInterpretation wanted =
      IsGrey(image->Type) ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  if (image->Type != wanted || image->BandFmt != VIPS_FORMAT_UCHAR) {
    if (vips_colourspace(image.get(), &out, wanted, nullptr) != 0) {
      return Fail(VipsFailure("picture: cannot convert to sRGB"));
    }
    image.reset(out);
  }
  if (image->BandFmt != VIPS_FORMAT_UCHAR) {
    // The cast clips to 0 to 255 and does not rescale, so it has to come after the colour step.
    if (vips_cast_uchar(image.get(), &out, nullptr) != 0) {
      return Fail(VipsFailure("picture: cannot convert to 8 bits"));
    }
    image.reset(out);
  }
  return image;
}

// What WithoutMetadata keeps: how frames play.
bool PlaysFrames(std::string_view field) {
  // Without the page height, stacked frames would read as one tall picture. The gif- names are
  // older libvips spellings.
  return field == VIPS_META_PAGE_HEIGHT || field == "delay" || field == "loop" ||
         field == "gif-delay" || field == "gif-loop";
}

}  // namespace

Result<Image> WithoutMetadata(VipsImage* image) {
  VipsImage* out = nullptr;
  if (vips_copy(image, &out, nullptr) != 0) return Fail(VipsFailure("picture: cannot copy"));
  Image copy(out);
  // Savers are told to strip as well; this makes sure that no saver, whatever its version
  // writes by default, finds anything to write.
  gchar** fields = vips_image_get_fields(copy.get());
  // The list is a separate array of names ended by null, so removing fields does not disturb the
  // loop. It also names built-in fields such as width, which vips_image_remove leaves alone.
  for (gchar** field = fields; *field != nullptr; ++field) {
    if (!PlaysFrames(*field)) vips_image_remove(copy.get(), *field);
  }
  g_strfreev(fields);
  return copy;
}

Result<Decoded> Decode(std::string_view bytes, Format format, const DecodeOptions& options,
                       std::uint64_t max_pixels, const Budget& budget) {
  auto loaded = Load(bytes, format, options);
  if (!loaded) return Fail(loaded.error());
  VipsImage* image = loaded->get();
  // Stacked frames count together: ten frames of 400 × 300 load as 400 × 3000, or 1,200,000
  // pixels. Widening before multiplying keeps 50,000 × 50,000 from overflowing an int.
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(image->Xsize) * static_cast<std::uint64_t>(image->Ysize);
  if (pixels > max_pixels) {
    return Fail(Refused(
        {.kind = Refusal::Kind::kTooManyPixels, .pixels = pixels},
        "picture: " + std::to_string(pixels) + " pixels, more than " + std::to_string(max_pixels)));
  }
  Decoded decoded;
  decoded.width = image->Xsize;
  decoded.frame_height = vips_image_get_page_height(image);
  decoded.frames = decoded.frame_height > 0 ? image->Ysize / decoded.frame_height : 1;
  decoded.palette = vips_image_get_typeof(image, "palette-bit-depth") != 0;
  // Set up before the copy into memory, because that call is what decodes the pixels.
  budget.Watch(image);
  VipsImage* in_memory = vips_image_copy_memory(image);
  if (in_memory == nullptr) {
    return Fail(budget.Failure("picture: cannot decode", Refusal::Kind::kUndecodable));
  }
  decoded.pixels.reset(in_memory);
  decoded.loaded = std::move(*loaded);
  budget.Watch(in_memory);
  return decoded;
}

Result<Image> Upright(const Decoded& decoded, const Budget& budget) {
  VipsImage* out = nullptr;
  // Frames lie one below the other, so the first is the top frame_height rows.
  if (decoded.frames > 1) {
    if (vips_crop(decoded.pixels.get(), &out, 0, 0, decoded.width, decoded.frame_height, nullptr) !=
        0) {
      return Fail(budget.Failure("picture: cannot take the first frame"));
    }
    return Clean(Image(out));
  }
  // Reads the orientation from the metadata, so it must run before Clean removes it.
  if (vips_autorot(decoded.pixels.get(), &out, nullptr) != 0) {
    return Fail(budget.Failure("picture: cannot turn upright"));
  }
  return Clean(Image(out));
}

}  // namespace platform::picture::detail
