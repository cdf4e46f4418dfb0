// The block walkers: what they keep of a GIF and a PNG, byte for byte, and that a file which
// breaks its format's structure anywhere gives nothing rather than a part of itself.

#include "platform/picture/lossless_strip.h"

#include <gtest/gtest.h>

#include "platform/picture/testing/fixtures.h"

namespace platform::picture {
namespace {

using namespace std::string_literals;

// The chunk types of a PNG, in order.
std::vector<std::string> ChunkTypes(std::string_view png) {
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const auto length = (std::size_t{static_cast<unsigned char>(png[at])} << 24) |
                        (std::size_t{static_cast<unsigned char>(png[at + 1])} << 16) |
                        (std::size_t{static_cast<unsigned char>(png[at + 2])} << 8) |
                        static_cast<unsigned char>(png[at + 3]);
    types.emplace_back(png.substr(at + 4, 4));
    at += 12 + length;
  }
  return types;
}

TEST(StripGIF, KeepsTheFramesAndTheLoopAndDropsCommentsAndOtherApplications) {
  const std::string gif = testing::AnimatedGIF(8, 4, 2);
  ASSERT_NE(gif.find("NETSCAPE2.0"), std::string::npos) << "the fixture loops";
  const std::string tagged = testing::WithGIFComment(gif, "marker");
  ASSERT_NE(tagged, gif);
  EXPECT_EQ(StripGIF(tagged), gif);
  EXPECT_EQ(StripGIF(gif), gif);
  // What follows the trailer is no part of the picture.
  EXPECT_EQ(StripGIF(gif + "appended secrets"), gif);
}

TEST(StripGIF, ABrokenStructureGivesNothing) {
  const std::string gif = testing::AnimatedGIF(8, 4, 2);
  for (std::size_t cut = 0; cut < gif.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(StripGIF(gif.substr(0, cut)), std::nullopt);
  }
  std::string unknown_block = gif;
  unknown_block[gif.find('\x2c')] = '\x42';  // an image separator that is none
  EXPECT_EQ(StripGIF(unknown_block), std::nullopt);
  EXPECT_EQ(StripGIF("GIF89a" + std::string(100, '\0')), std::nullopt);
  EXPECT_EQ(StripGIF("PNG89a" + gif.substr(6)), std::nullopt);
}

TEST(StripPNG, KeepsWhatDrawsThePictureAndNothingElse) {
  const std::string png = testing::TwoColour(Format::kPNG, 8, 4);
  const std::string tagged = testing::WithPNGText(png, "marker");
  auto stripped = StripPNG(tagged);
  ASSERT_TRUE(stripped);
  EXPECT_EQ(stripped->find("marker"), std::string::npos);
  for (const std::string& type : ChunkTypes(*stripped)) {
    SCOPED_TRACE(type);
    EXPECT_TRUE(type == "IHDR" || type == "IDAT" || type == "IEND" || type == "sRGB" ||
                type == "gAMA" || type == "cHRM");
  }
  EXPECT_EQ(ChunkTypes(*stripped).front(), "IHDR");
  EXPECT_EQ(ChunkTypes(*stripped).back(), "IEND");
  EXPECT_EQ(StripPNG(tagged + "trailing"), stripped);
  EXPECT_TRUE(testing::Read(*stripped)) << "still a picture";
}

TEST(StripPNG, ABrokenStructureGivesNothing) {
  const std::string png = testing::TwoColour(Format::kPNG, 8, 4);
  for (std::size_t cut = 0; cut < png.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(StripPNG(png.substr(0, cut)), std::nullopt);
  }
  // A chunk length that runs past the end.
  std::string long_chunk = png;
  long_chunk[8] = '\x7f';
  EXPECT_EQ(StripPNG(long_chunk), std::nullopt);
  // The first chunk must be IHDR.
  EXPECT_EQ(StripPNG("\x89PNG\r\n\x1a\n\0\0\0\0IEND\xae\x42\x60\x82"s), std::nullopt);
}

TEST(StripWebP, DropsMetadataChunksAndTheirFlags) {
  // libvips 8.14 writes an EXIF chunk into every WebP, and VP8X's EXIF flag with it.
  const std::string webp = testing::TwoColour(Format::kWebP, 8, 4);
  ASSERT_NE(webp.find("EXIF"), std::string::npos) << "the fixture carries an EXIF chunk";
  auto stripped = StripWebP(webp);
  ASSERT_TRUE(stripped);
  EXPECT_EQ(stripped->find("EXIF"), std::string::npos);
  const std::size_t vp8x = stripped->find("VP8X");
  ASSERT_NE(vp8x, std::string::npos);
  EXPECT_EQ(static_cast<unsigned char>((*stripped)[vp8x + 8]) & 0x2c, 0) << "flags cleared";
  // The RIFF size counts what is left.
  const auto riff = static_cast<std::size_t>(static_cast<unsigned char>((*stripped)[4])) |
                    (static_cast<std::size_t>(static_cast<unsigned char>((*stripped)[5])) << 8) |
                    (static_cast<std::size_t>(static_cast<unsigned char>((*stripped)[6])) << 16);
  EXPECT_EQ(riff + 8, stripped->size());
  auto read = testing::Read(*stripped);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->Has("exif-data"));
  EXPECT_EQ(read->width, 8);
  EXPECT_EQ(StripWebP(*stripped), stripped);
}

TEST(StripWebP, ABrokenStructureGivesNothing) {
  const std::string webp = testing::TwoColour(Format::kWebP, 8, 4);
  for (std::size_t cut = 0; cut < webp.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(StripWebP(webp.substr(0, cut)), std::nullopt);
  }
  // A container with no image in it.
  EXPECT_EQ(StripWebP("RIFF\x04\0\0\0WEBP"s), std::nullopt);
}

TEST(IsAnimatedPNG, AnAnimationControlBeforeTheFirstImageData) {
  const std::string png = testing::TwoColour(Format::kPNG, 8, 4);
  // An acTL chunk right after IHDR (8-byte body: frames, plays); CRC is not checked here.
  const std::string animated = png.substr(0, 33) +
                               "\0\0\0\x08"
                               "acTL\0\0\0\x02\0\0\0\0\0\0\0\0"s +
                               png.substr(33);
  EXPECT_TRUE(IsAnimatedPNG(animated));
  EXPECT_FALSE(IsAnimatedPNG(png));
  EXPECT_FALSE(IsAnimatedPNG("GIF89a"));
}

}  // namespace
}  // namespace platform::picture
