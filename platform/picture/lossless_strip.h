#pragma once
// Metadata removed from GIF, PNG and WebP files block by block, without decoding a pixel: for
// the pictures whose frames are kept exactly as they are (GIFs, animated PNGs), where encoding
// again would lose colours or frames, and for what an encoder added.
//
// Only what draws the picture is kept; everything else goes, known or not (comments, XMP and
// other application blocks, text chunks, EXIF, times, private chunks). A file that does not
// follow its format's block structure gives nothing. What follows the end marker is dropped.
//
// Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace platform::picture {

// A GIF with its header, colour tables, images, graphic controls, plain-text blocks and the
// looping blocks (NETSCAPE2.0, ANIMEXTS1.0).
std::optional<std::string> StripGIF(std::string_view bytes);

// A PNG with its critical chunks (IHDR, PLTE, IDAT, IEND), the animation chunks (acTL, fcTL,
// fdAT) and the ones that change how pixels look (tRNS, gAMA, cHRM, sRGB, iCCP, sBIT, bKGD).
std::optional<std::string> StripPNG(std::string_view bytes);

// A WebP with its image, alpha and animation chunks (VP8, VP8L, VP8X, ALPH, ANIM, ANMF), and
// VP8X's flags for the chunks removed cleared. (libvips 8.14 writes an EXIF chunk into every
// WebP, even when told to strip.)
std::optional<std::string> StripWebP(std::string_view bytes);

// Whether a PNG is animated (it has an acTL chunk before its first IDAT). False for bytes that
// are no PNG.
bool IsAnimatedPNG(std::string_view bytes);

}  // namespace platform::picture
