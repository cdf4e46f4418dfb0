#pragma once
// Real pictures for tests, made on the spot, and what a picture's bytes hold, read back.
//
// The pictures are small and drawn so that a test can check the result by eye: the left half
// red (#ff0000), the right half blue (#0000ff). Metadata blocks are written by hand, byte by
// byte, so that a test knows exactly what went in. Any thread; each call blocks briefly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/picture/picture.h"

namespace platform::picture::testing {

// The two-colour picture, `width` × `height`, with an alpha band (fully opaque) when asked,
// encoded as `format` (not SVG).
std::string TwoColour(Format format, int width, int height, bool alpha = false);

// A picture of noise, which compresses like a photo: for files of a photo's weight.
std::string Noise(Format format, int width, int height);

// A JPEG of `width` × `height` that weighs like a photo of that size: noise in its
// brightness, at the best quality that keeps it within `most_bytes`.
std::string Photo(int width, int height, std::size_t most_bytes);

// The same two colours in `frames` frames (alternating which half is red), as a GIF.
std::string AnimatedGIF(int width, int height, int frames);

// An EXIF block (a JPEG APP1 segment) whose Orientation is `orientation`, with a camera make,
// an ImageDescription of `marker` and a GPS position (55°45' N, 37°37' E).
std::string ExifSegment(int orientation, std::string_view marker);
// An XMP block (APP1) and a comment (COM), each carrying `marker`.
std::string XMPSegment(std::string_view marker);
std::string CommentSegment(std::string_view marker);
// `jpeg` with `segments` right after its start-of-image marker.
std::string WithSegments(std::string_view jpeg, const std::vector<std::string>& segments);

// `png` with a tEXt chunk ("Comment", `marker`) and an eXIf chunk holding `marker`, after IHDR.
std::string WithPNGText(std::string_view png, std::string_view marker);
// `gif` with a comment block and an XMP application block, each carrying `marker`, after its
// colour table.
std::string WithGIFComment(std::string_view gif, std::string_view marker);

// A grey PNG of `width` × `height` written by hand (all pixels 0x80): tens of megapixels in a
// small file, made in a fraction of a second.
std::string FlatPNG(int width, int height);

// What libvips reads from `bytes` (any format it knows).
struct ReadBack {
  std::string loader;  // "jpegload_buffer", ...
  int width = 0;
  int height = 0;  // of one frame
  int frames = 1;
  int bands = 0;
  std::vector<std::string> fields;  // every metadata field's name
  bool Has(std::string_view field) const;
};
std::optional<ReadBack> Read(std::string_view bytes);

// The colour at (x, y) of the first frame, as 0xRRGGBB.
std::uint32_t ColourAt(std::string_view bytes, int x, int y);

// Whether two colours differ by at most `tolerance` in each channel (lossy formats move them).
bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 40);

}  // namespace platform::picture::testing
