/*
 * Feeds hand-built file heads to Image and compares the media type found, with an empty string
 * standing for no image. A type that is found is then looked up by its extension and by its media
 * type, and both must give back the same pair. The AVIF and HEIC heads come from a helper that
 * takes the declared box size apart from the contents, so a case can place bytes outside the box.
 */
#include "platform/sniff/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::sniff {
namespace {

using namespace std::string_literals;

// An "ftyp" box of `size` bytes (as written in its header) with these brands, then `tail`.
std::string Ftyp(std::uint32_t size, std::string major, std::string compatible,
                 std::string tail = "") {
  std::string box;
  // Most significant byte first, as ISO media boxes store their size: 20 becomes 00 00 00 14.
  for (int shift = 24; shift >= 0; shift -= 8) box += static_cast<char>((size >> shift) & 0xff);
  // The four zero bytes are the box's minor version, between the major and the compatible brands.
  // The s suffix keeps them; a plain literal would end at its first zero.
  return box + "ftyp" + major + "\0\0\0\0"s + compatible + tail;
}

TEST(Sniff, ImagesAreToldByTheirFirstBytesOnly) {
  struct Case {
    std::string name, head, type;  // type: empty for no image
  } cases[] = {
      {"PNG", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png"},
      {"PNG cut short", "\x89PNG\r\n"s, ""},
      {"JPEG (JFIF)", "\xff\xd8\xff\xe0\0\x10JFIF"s, "image/jpeg"},
      {"JPEG (Exif)", "\xff\xd8\xff\xe1"s, "image/jpeg"},
      {"GIF 89a", "GIF89a\x01\0\x01\0"s, "image/gif"},
      {"GIF 87a", "GIF87a"s, "image/gif"},
      {"not a GIF version", "GIF88a"s, ""},
      {"WebP", "RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"a RIFF of sound", "RIFF\x24\0\0\0WAVEfmt "s, ""},
      {"AVIF by its major brand", Ftyp(20, "avif", "mif1"), "image/avif"},
      {"AVIF sequence", Ftyp(20, "avis", "msf1"), "image/avif"},
      {"AVIF among compatible brands", Ftyp(24, "mif1", "miafavif"), "image/avif"},
      {"HEIC is not AVIF", Ftyp(24, "heic", "mif1heic"), ""},
      // A brand after the box's end belongs to the next box.
      {"brand past the box", Ftyp(16, "mif1", "", "avif"), ""},
      {"box shorter than its header", Ftyp(8, "avif", ""), ""},
      {"MP4 video", Ftyp(20, "isom", "mp41"), ""},
      {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", ""},
      {"text", "hello", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto type = Image(c.head);
    EXPECT_EQ(type ? std::string(type->media_type) : "", c.type);
    if (type) {
      EXPECT_EQ(ImageByExtension(type->extension), type);
      EXPECT_EQ(ImageByMediaType(type->media_type), type);
    }
  }
}

TEST(Sniff, MarkupIsRecognisedAfterAByteOrderMarkAndBlanks) {
  EXPECT_TRUE(LooksLikeMarkup("<svg/>"));
  EXPECT_TRUE(LooksLikeMarkup("\xef\xbb\xbf \r\n\t<?xml version=\"1.0\"?>"));
  EXPECT_FALSE(LooksLikeMarkup("GIF89a<svg>"));
  EXPECT_FALSE(LooksLikeMarkup(""));
  EXPECT_FALSE(ImageByExtension("svg"));
  // Extensions are matched as given, without folding case, so a caller lowers them first.
  EXPECT_FALSE(ImageByExtension("PNG"));
  EXPECT_FALSE(ImageByMediaType("image/svg+xml"));
}

}  // namespace
}  // namespace platform::sniff
