// Pictures as the blog takes them: what is refused and why, what is left of a phone photo's
// metadata (nothing), which way up it comes out, which copies are made and how large, the
// share image, kept frames, the time limit, and the memory one picture takes.

#include "platform/picture/picture.h"

#include <gtest/gtest.h>

#include "platform/picture/testing/fixtures.h"
#include "platform/picture/vips_support.h"

namespace platform::picture {
namespace {

using namespace std::literals;
using testing::ColourAt;
using testing::Near;
using testing::Read;

// Written as 0xRRGGBB, the form ColourAt returns; they are the two colours TwoColour paints, red
// on the left and blue on the right.
constexpr std::uint32_t kRed = 0xff0000, kBlue = 0x0000ff;

// Null can mean two things: the picture was made, or it failed with an error that carries no
// Refusal. Tests therefore check for null before they read `kind` or `pixels`.
const Refusal* RefusalOf(const error::Result<Prepared>& made) {
  return made ? nullptr : error::DetailOf<Refusal>(made.error());
}

// The names libvips records for its buffer loaders, which Read copies into `loader`. AVIF is
// loaded by the HEIF loader because it is stored in that container. The empty name for GIF and SVG
// matches no loader, so a copy in either format would fail the comparison.
std::string_view LoaderOf(Format format) {
  switch (format) {
    case Format::kJPEG:
      return "jpegload_buffer";
    case Format::kPNG:
      return "pngload_buffer";
    case Format::kWebP:
      return "webpload_buffer";
    case Format::kAVIF:
      return "heifload_buffer";
    default:
      return "";
  }
}

// Searches the encoded bytes themselves, so the result does not depend on which metadata fields
// libvips chooses to report.
bool Contains(std::string_view bytes, std::string_view part) {
  return bytes.find(part) != std::string_view::npos;
}

TEST(Prepare, APhonePhotoLosesEveryMetadataBlockAndComesOutUpright) {
  // Stored sideways, as phones do: orientation 6 says "turn 90° clockwise to show".
  const std::string jpeg = testing::WithSegments(
      testing::TwoColour(Format::kJPEG, 2000, 1200),
      {testing::ExifSegment(6, "secret-exif-marker"), testing::XMPSegment("secret-xmp-marker"),
       testing::CommentSegment("secret-comment-marker")});
  // Checked first because the absence checks below would also pass on a fixture whose metadata had
  // never been readable.
  ASSERT_TRUE(Read(jpeg)->Has("exif-ifd3-GPSLatitude")) << "the fixture carries a position";

  auto made = Prepare(jpeg, Format::kJPEG, Plan{}, Limits{});
  ASSERT_TRUE(made) << made.error().Text();
  // The pointers refer into `made`, which stays alive and unchanged through the loop. The same
  // checks thus cover the picture, the share image and the copies.
  std::vector<const Encoded*> all = {&made->picture, &made->share};
  for (const Encoded& v : made->variants) all.push_back(&v);
  for (const Encoded* e : all) {
    SCOPED_TRACE(std::string(Extension(e->format)) + " " + std::to_string(e->width));
    // "secret-" is the common start of the three markers, "QuorvaleCam" is the camera make that
    // ExifSegment writes, and "adobe" stands in the XMP namespace.
    for (std::string_view trace : {"Exif"sv, "secret-"sv, "QuorvaleCam"sv, "adobe"sv, "GPS"sv}) {
      EXPECT_FALSE(Contains(e->bytes, trace)) << trace;
    }
    auto read = Read(e->bytes);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->Has("exif-data"));
    EXPECT_FALSE(read->Has("xmp-data"));
    EXPECT_FALSE(read->Has("icc-profile-data"));
  }
  // Turned clockwise: the left (red) half is now on top.
  EXPECT_EQ(made->picture.width, 1200);
  EXPECT_EQ(made->picture.height, 2000);
  // The turn maps the stored x to the shown y, so the colour border moves from x = 1000 to y =
  // 1000. The two samples lie 900 rows to either side of it, far from any blur the encoder leaves
  // there.
  EXPECT_TRUE(Near(ColourAt(made->picture.bytes, 600, 100), kRed));
  EXPECT_TRUE(Near(ColourAt(made->picture.bytes, 600, 1900), kBlue));
}

// A width is used when it is strictly below the picture's own: a 1600 wide JPEG gets jpg copies at
// 480 and 960, and its full width appears in WebP alone. A WebP upload is already in the extra
// format, so 1000 yields 480 and 960 with no copy at 1000. Heights are rounded: 2000 * 1600 / 3000
// = 1066.7 gives 1067.
TEST(Prepare, CopiesComeAtThePlansWidthsInTheOwnFormatAndWebP) {
  struct Case {
    std::string name;
    Format format;
    int width, height;
    std::vector<std::string> copies;  // "<extension> <width>x<height>", in order
  } cases[] = {
      {"wide JPEG",
       Format::kJPEG,
       3000,
       2000,
       {"jpg 480x320", "jpg 960x640", "jpg 1600x1067", "webp 480x320", "webp 960x640",
        "webp 1600x1067"}},
      {"PNG narrower than the widest",
       Format::kPNG,
       1200,
       600,
       {"png 480x240", "png 960x480", "webp 480x240", "webp 960x480", "webp 1200x600"}},
      {"exactly the widest",
       Format::kJPEG,
       1600,
       800,
       {"jpg 480x240", "jpg 960x480", "webp 480x240", "webp 960x480", "webp 1600x800"}},
      {"smaller than every width", Format::kPNG, 300, 200, {"webp 300x200"}},
      {"WebP: only its own format", Format::kWebP, 1000, 500, {"webp 480x240", "webp 960x480"}},
      {"AVIF",
       Format::kAVIF,
       1000,
       500,
       {"avif 480x240", "avif 960x480", "webp 480x240", "webp 960x480", "webp 1000x500"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = Prepare(testing::TwoColour(c.format, c.width, c.height), c.format, Plan{}, {});
    ASSERT_TRUE(made) << made.error().Text();
    EXPECT_EQ(made->picture.format, c.format);
    EXPECT_EQ(made->picture.width, c.width);
    EXPECT_EQ(made->picture.height, c.height);
    EXPECT_FALSE(made->animated);
    std::vector<std::string> copies;
    for (const Encoded& v : made->variants) {
      copies.push_back(std::string(Extension(v.format)) + " " + std::to_string(v.width) + "x" +
                       std::to_string(v.height));
      // The copy is decoded again because `width`, `height` and `format` are what Prepare claims;
      // the loader and size read back show what the bytes hold.
      auto read = Read(v.bytes);
      ASSERT_TRUE(read) << copies.back();
      EXPECT_EQ(read->width, v.width);
      EXPECT_EQ(read->height, v.height);
      EXPECT_EQ(read->loader, LoaderOf(v.format));
      EXPECT_FALSE(read->Has("exif-data")) << "no encoder adds metadata of its own";
      // A quarter of the way across is the middle of the red half at every size: x = 120 in a 480
      // wide copy, whose border is at 240.
      EXPECT_TRUE(Near(ColourAt(v.bytes, v.width / 4, v.height / 2), kRed)) << copies.back();
    }
    // Comparing the whole list catches a missing copy, an extra one and a wrong order alike.
    EXPECT_EQ(copies, c.copies);
  }
}

TEST(Prepare, TheShareImageFillsItsSizeCroppedAroundTheCentre) {
  // A wide picture, red and blue halves: the crop keeps the middle, across the border.
  auto made = Prepare(testing::TwoColour(Format::kPNG, 3000, 600, true), Format::kPNG, Plan{}, {});
  ASSERT_TRUE(made) << made.error().Text();
  const Encoded& share = made->share;
  EXPECT_EQ(share.format, Format::kJPEG);
  EXPECT_EQ(share.width, 1200);
  EXPECT_EQ(share.height, 630);
  auto read = Read(share.bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->loader, "jpegload_buffer");
  EXPECT_EQ(read->width, 1200);
  EXPECT_EQ(read->height, 630);
  // 3000×600 scaled to a height of 630 is 3150 wide; the middle 1200 straddle the halves.
  EXPECT_TRUE(Near(ColourAt(share.bytes, 100, 300), kRed));
  // The crop starts at (3150 - 1200) / 2 = 975 and the border lies at 1575, so it shows at x =
  // 600, between the two samples.
  EXPECT_TRUE(Near(ColourAt(share.bytes, 1100, 300), kBlue));
  // A small picture is scaled up to fill it.
  auto small = Prepare(testing::TwoColour(Format::kJPEG, 200, 100), Format::kJPEG, Plan{}, {});
  ASSERT_TRUE(small);
  // Covering 1200×630 from 200×100 takes the larger of the factors 6 and 6.3; the result is
  // 1260×630, of which 30 columns are cut from each side.
  EXPECT_EQ(Read(small->share.bytes)->width, 1200);
  EXPECT_EQ(Read(small->share.bytes)->height, 630);
}

TEST(Prepare, TransparencyIsLaidOnTheBackgroundInTheShareImage) {
  // An SVG with nothing drawn on its right half.
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"210\">"
      "<rect width=\"200\" height=\"210\" fill=\"#ff0000\"/></svg>";
  // Share is called directly, as Prepare refuses SVG. The drawing is exactly a third of the share
  // image in both directions, so nothing is cropped and the edge of the rectangle lands at x =
  // 600.
  auto share = Share(svg, Format::kSVG, Plan{.background = 0x336699}, {});
  ASSERT_TRUE(share) << share.error().Text();
  EXPECT_EQ(Read(share->bytes)->width, 1200);
  EXPECT_EQ(Read(share->bytes)->height, 630);
  EXPECT_TRUE(Near(ColourAt(share->bytes, 300, 300), kRed));
  EXPECT_TRUE(Near(ColourAt(share->bytes, 900, 300), 0x336699, 12));
}

TEST(Prepare, GIFsKeepTheirFramesAndLoseTheirMetadataBlocks) {
  const std::string gif = testing::AnimatedGIF(40, 20, 3);
  // The comment is spliced into a copy, so the untouched `gif` can serve as the expected output:
  // removing the blocks must restore it exactly.
  const std::string tagged = testing::WithGIFComment(gif, "secret-gif-marker");
  auto made = Prepare(tagged, Format::kGIF, Plan{}, {});
  ASSERT_TRUE(made) << made.error().Text();
  EXPECT_TRUE(made->animated);
  EXPECT_EQ(made->picture.bytes, gif) << "the same frames, byte for byte";
  EXPECT_EQ(made->picture.width, 40);
  EXPECT_EQ(made->picture.height, 20);
  // Empty even though the plan asks for widths, since an animation gets no smaller copies; the
  // share image is still made.
  EXPECT_TRUE(made->variants.empty());
  EXPECT_EQ(Read(made->picture.bytes)->frames, 3);
  EXPECT_EQ(made->share.width, 1200);
}

TEST(Prepare, PNGTextChunksGoToo) {
  const std::string png =
      testing::WithPNGText(testing::TwoColour(Format::kPNG, 64, 32), "secret-png-marker");
  auto made = Prepare(png, Format::kPNG, Plan{}, {});
  ASSERT_TRUE(made) << made.error().Text();
  for (const Encoded& v : made->variants) EXPECT_FALSE(Contains(v.bytes, "secret-png-marker"));
  EXPECT_FALSE(Contains(made->picture.bytes, "secret-png-marker"));
  // The chunk name is looked for as well, so a tEXt chunk that was emptied but left in place would
  // also fail the test.
  EXPECT_FALSE(Contains(made->picture.bytes, "tEXt"));
}

TEST(Prepare, WhatDoesNotDecodeInFullIsRefused) {
  const std::string png = testing::TwoColour(Format::kPNG, 400, 300);
  // Noise compresses badly, so half of this file ends well inside the image data and not in the
  // headers.
  const std::string jpeg = testing::Noise(Format::kJPEG, 400, 300);
  struct Case {
    std::string name, bytes;
    Format format;
  } cases[] = {
      {"truncated PNG", png.substr(0, png.size() / 2), Format::kPNG},
      {"PNG cut in its image data", png.substr(0, png.size() - 100), Format::kPNG},
      {"truncated JPEG", jpeg.substr(0, jpeg.size() / 2), Format::kJPEG},
      {"header-only GIF", "GIF89a" + std::string(100, '\0'), Format::kGIF},
      {"JPEG signature, then noise", "\xff\xd8\xff\xe0" + std::string(500, 'x'), Format::kJPEG},
      {"WebP signature only", "RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0"s, Format::kWebP},
      {"AVIF box only",
       "\0\0\0\x1c"
       "ftypavif\0\0\0\0avifmif1miaf"s,
       Format::kAVIF},
      {"SVG is never stored", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", Format::kSVG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = Prepare(c.bytes, c.format, Plan{}, {});
    ASSERT_FALSE(made);
    const Refusal* refusal = RefusalOf(made);
    // A null here would mean the failure was reported as libvips's own and not as the picture's
    // fault, which callers tell apart by the Refusal.
    ASSERT_NE(refusal, nullptr) << made.error().Text();
    EXPECT_EQ(refusal->kind, Refusal::Kind::kUndecodable) << made.error().Text();
  }
}

TEST(Prepare, TooManyPixelsAreRefusedBeforeTheyAreDecoded) {
  const std::string huge = testing::FlatPNG(8000, 6250);  // 50 megapixels
  // Shows that the file is small for what it unpacks to: under 200,000 bytes for 50,000,000 pixels
  // of one byte each.
  ASSERT_LT(huge.size(), 200'000u);
  // The peak since the process started: other tests run before in the same process may
  // have raised it.
  const std::size_t before = PeakPixelMemory();
  auto made = Prepare(huge, Format::kPNG, Plan{}, {});
  const Refusal* refusal = RefusalOf(made);
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->kind, Refusal::Kind::kTooManyPixels);
  EXPECT_EQ(refusal->pixels, 50'000'000u);
  // Decoding it whole would need about 50,000,000 bytes, far over the 8 MiB (8,388,608 bytes)
  // allowed here.
  EXPECT_LE(PeakPixelMemory(), std::max<std::size_t>(before, 8u << 20))
      << "the pixels were never decoded";
  // Every frame of an animation counts.
  auto frames =
      Prepare(testing::AnimatedGIF(100, 100, 5), Format::kGIF, Plan{}, {.max_pixels = 40'000});
  // One frame has 100 * 100 = 10,000 pixels and would pass; the five together make 50,000, over
  // the bound of 40,000.
  ASSERT_NE(RefusalOf(frames), nullptr);
  EXPECT_EQ(RefusalOf(frames)->pixels, 50'000u);
  // Just at the bound passes.
  EXPECT_TRUE(Prepare(testing::FlatPNG(200, 200), Format::kPNG, Plan{}, {.max_pixels = 40'000}));
}

TEST(Prepare, ADeadlineThatHasPassedStopsTheWork) {
  // The steady clock does not run backwards, so the deadline has been reached by the time Prepare
  // can look at it.
  auto made = Prepare(testing::TwoColour(Format::kPNG, 64, 64), Format::kPNG, Plan{},
                      {.deadline = std::chrono::steady_clock::now()});
  ASSERT_NE(RefusalOf(made), nullptr);
  EXPECT_EQ(RefusalOf(made)->kind, Refusal::Kind::kTimedOut);
}

TEST(Budget, LibvipsStopsComputingOnceTheDeadlinePasses) {
  // The deadline is noticed inside a computation, not only between steps.
  Configure({});
  // Large enough that the work is still being handed out when the first progress report
  // comes, however slowly the thread that receives the reports is scheduled.
  VipsImage* noise = nullptr;
  // This sets up the operation without computing its pixels; they are computed when the copy to
  // memory below asks for them.
  ASSERT_EQ(vips_gaussnoise(&noise, 3000, 3000, nullptr), 0);
  detail::Image image(noise);
  detail::Budget budget(std::chrono::steady_clock::now());
  // Must come before the copy, as the progress reports that reveal the passed deadline are sent
  // while the pixels are computed.
  budget.Watch(image.get());
  VipsImage* in_memory = vips_image_copy_memory(image.get());
  EXPECT_EQ(in_memory, nullptr);
  if (in_memory != nullptr) g_object_unref(in_memory);
  // The failed copy itself says nothing about time; the budget turns it into an error whose
  // Refusal names the deadline.
  const error::Error failure = budget.Failure("copy");
  ASSERT_NE(error::DetailOf<Refusal>(failure), nullptr);
  EXPECT_EQ(error::DetailOf<Refusal>(failure)->kind, Refusal::Kind::kTimedOut);
}

TEST(Prepare, AFourMebibytePhotoTakesASmallMultipleOfItsDecodedSize) {
  const std::string photo = testing::Noise(Format::kJPEG, 2000, 1500);
  // Guards the fixture: the memory bound should be tried on a file of more than 2 MiB (2,097,152
  // bytes).
  ASSERT_GT(photo.size(), 2u << 20);
  const std::size_t before = PeakPixelMemory();
  auto made = Prepare(photo, Format::kJPEG, Plan{}, {});
  ASSERT_TRUE(made) << made.error().Text();
  // Three bytes a pixel give 9,000,000 bytes, so the peak may reach 27,000,000. If earlier tests
  // in the process went higher, the check is that this picture does not raise it further.
  const std::size_t decoded = 2000u * 1500u * 3u;
  EXPECT_LE(PeakPixelMemory(), std::max(before, 3 * decoded))
      << PeakPixelMemory() << " bytes at the peak, " << decoded << " decoded";
}

}  // namespace
}  // namespace platform::picture
