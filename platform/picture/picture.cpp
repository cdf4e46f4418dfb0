#include "platform/picture/picture.h"

#include <array>

#include "platform/picture/decode.h"
#include "platform/picture/encode.h"
#include "platform/picture/lossless_strip.h"
#include "platform/picture/vips_support.h"

namespace platform::picture {

using error::Fail;
using error::Result;

namespace {

struct Names {
  std::string_view media_type, extension;
};
constexpr std::array<Names, 6> kNames = {{
    {"image/jpeg", "jpg"},
    {"image/png", "png"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/avif", "avif"},
    {"image/svg+xml", "svg"},
}};

using detail::Budget;
using detail::Decoded;
using detail::Image;

error::Error Undecodable(std::string_view text) {
  return detail::Refused({.kind = Refusal::Kind::kUndecodable}, text);
}

// The share image from the upright first frame of `decoded`.
Result<Encoded> ShareOf(const Decoded& decoded, const Plan& plan, const Budget& budget) {
  auto upright = detail::Upright(decoded, budget);
  if (!upright) return Fail(upright.error());
  auto cropped = detail::CoverCrop(upright->get(), plan.share_width, plan.share_height,
                                   plan.background, budget);
  if (!cropped) return Fail(cropped.error());
  auto bytes = detail::Save(cropped->get(), Format::kJPEG, {.progressive = true}, budget);
  if (!bytes) return Fail(bytes.error());
  return Encoded{.format = Format::kJPEG,
                 .width = plan.share_width,
                 .height = plan.share_height,
                 .bytes = std::move(*bytes)};
}

// The widths of the copies of a picture `width` pixels wide: the plan's below it, and its own
// when it is not wider than the plan's widest.
std::vector<int> CopyWidths(const Plan& plan, int width) {
  std::vector<int> out;
  for (int w : plan.widths) {
    if (w < width) out.push_back(w);
  }
  if (!plan.widths.empty() && width <= plan.widths.back()) out.push_back(width);
  return out;
}

// A still picture: encoded again upright and clean, with its copies.
Result<Prepared> PrepareStill(const Decoded& decoded, Format format, const Plan& plan,
                              const Budget& budget) {
  auto upright = detail::Upright(decoded, budget);
  if (!upright) return Fail(upright.error());
  VipsImage* image = upright->get();
  const detail::Style own{.lossless = format == Format::kPNG, .palette = decoded.palette};
  auto bytes = detail::Save(image, format, own, budget);
  if (!bytes) return Fail(bytes.error());
  Prepared made;
  made.picture = {
      .format = format, .width = image->Xsize, .height = image->Ysize, .bytes = std::move(*bytes)};
  std::vector<Format> formats = {format};
  if (plan.extra_format && *plan.extra_format != format) formats.push_back(*plan.extra_format);
  for (Format copy_format : formats) {
    detail::Style style = own;
    style.progressive = true;
    for (int width : CopyWidths(plan, image->Xsize)) {
      // The picture itself is the copy at its own width in its own format.
      if (width == image->Xsize && copy_format == format) continue;
      auto scaled = detail::ScaledToWidth(image, width, budget);
      if (!scaled) return Fail(scaled.error());
      auto copy = detail::Save(scaled->get(), copy_format, style, budget);
      if (!copy) return Fail(copy.error());
      made.variants.push_back({.format = copy_format,
                               .width = (*scaled)->Xsize,
                               .height = (*scaled)->Ysize,
                               .bytes = std::move(*copy)});
    }
  }
  return made;
}

// A picture whose frames are kept: `clean` is its file without metadata.
Prepared Kept(const Decoded& decoded, Format format, std::string clean) {
  Prepared made;
  made.picture = {.format = format,
                  .width = decoded.width,
                  .height = decoded.frame_height,
                  .bytes = std::move(clean)};
  made.animated = decoded.frames > 1;
  return made;
}

// An animated WebP: encoded again with every frame, never scaled.
Result<Prepared> AnimatedWebP(const Decoded& decoded, const Budget& budget) {
  auto clean = detail::WithoutMetadata(decoded.pixels.get());
  if (!clean) return Fail(clean.error());
  auto again = detail::Save(clean->get(), Format::kWebP, {}, budget);
  if (!again) return Fail(again.error());
  return Kept(decoded, Format::kWebP, std::move(*again));
}

// The picture itself, its copies by its kind (frames kept as they are, an animated WebP, a
// still) and the share image of its first frame.
Result<Prepared> PrepareAny(std::string_view bytes, Format format, const Plan& plan,
                            const Limits& limits, const Budget& budget) {
  if (format == Format::kSVG) return Fail(Undecodable("picture: SVG is never stored"));
  std::optional<std::string> clean;
  if (format == Format::kGIF || (format == Format::kPNG && IsAnimatedPNG(bytes))) {
    clean = format == Format::kGIF ? StripGIF(bytes) : StripPNG(bytes);
    if (!clean) return Fail(Undecodable("picture: blocks do not follow the format"));
  }
  const std::string_view source = clean ? std::string_view(*clean) : bytes;
  const bool frames = format == Format::kGIF || format == Format::kWebP;
  auto decoded = detail::Decode(source, format, {.all_frames = frames}, limits.max_pixels, budget);
  if (!decoded) return Fail(decoded.error());
  auto share = ShareOf(*decoded, plan, budget);
  if (!share) return Fail(share.error());
  Result<Prepared> made = clean                 ? Kept(*decoded, format, std::move(*clean))
                          : decoded->frames > 1 ? AnimatedWebP(*decoded, budget)
                                                : PrepareStill(*decoded, format, plan, budget);
  if (made) made->share = std::move(*share);
  return made;
}

}  // namespace

std::string_view MediaType(Format format) {
  return kNames[static_cast<std::size_t>(format)].media_type;
}

std::string_view Extension(Format format) {
  return kNames[static_cast<std::size_t>(format)].extension;
}

std::optional<Format> RasterByMediaType(std::string_view media_type) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    const auto format = static_cast<Format>(i);
    if (format != Format::kSVG && kNames[i].media_type == media_type) return format;
  }
  return std::nullopt;
}

Result<Prepared> Prepare(std::string_view bytes, Format format, const Plan& plan,
                         const Limits& limits) {
  detail::EnsureConfigured();
  Budget budget(limits.deadline);
  if (budget.Expired()) return Fail(budget.Failure("picture: no time left"));
  return PrepareAny(bytes, format, plan, limits, budget);
}

Result<Encoded> Share(std::string_view bytes, Format format, const Plan& plan,
                      const Limits& limits) {
  detail::EnsureConfigured();
  Budget budget(limits.deadline);
  if (budget.Expired()) return Fail(budget.Failure("picture: no time left"));
  detail::DecodeOptions options;
  if (format == Format::kSVG) {
    // Drawn once at its own size for the header, then at the scale that covers the share
    // image, so that it is never scaled up from pixels.
    auto header = detail::Decode(bytes, format, {}, limits.max_pixels, budget);
    if (!header) return Fail(header.error());
    options.svg_scale = std::max(static_cast<double>(plan.share_width) / header->width,
                                 static_cast<double>(plan.share_height) / header->frame_height);
  }
  auto decoded = detail::Decode(bytes, format, options, limits.max_pixels, budget);
  if (!decoded) return Fail(decoded.error());
  return ShareOf(*decoded, plan, budget);
}

}  // namespace platform::picture
