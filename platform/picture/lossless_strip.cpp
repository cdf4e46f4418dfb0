/*
 * Rebuilds GIF, PNG and WebP files from the blocks on an allow list, and looks through a PNG's
 * chunks for animation. Each Strip function checks the signature, then steps from block to block
 * by the lengths stored in the file, testing them against the bytes that remain. If the walk
 * breaks off early, the output gathered so far is discarded and the result is empty. Kept blocks
 * are copied byte for byte, except that WebP needs its VP8X flags and RIFF size adjusted to what
 * is left.
 */
#include "platform/picture/lossless_strip.h"

#include <array>
#include <cstdint>

namespace platform::picture {

namespace {

// char may be signed, so without the cast 0xf9 would compare as negative and spoil the shifts
// below. There is no bounds check: callers make sure that `at` is inside.
std::uint8_t Byte(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}

// --- GIF -------------------------------------------------------------------------------------

constexpr std::uint8_t kExtension = 0x21;
constexpr std::uint8_t kImage = 0x2c;
constexpr std::uint8_t kTrailer = 0x3b;
// These three are labels, the byte after 0x21 that tells which extension follows.
constexpr std::uint8_t kGraphicControl = 0xf9;
constexpr std::uint8_t kPlainText = 0x01;
constexpr std::uint8_t kApplication = 0xff;

// The size of a colour table announced by a packed field, or 0 when it has none.
std::size_t ColourTable(std::uint8_t packed) {
  // The top bit says a table exists, and the low three bits n give 2^(n+1) colours of 3 bytes:
  // 0x80 means 6 bytes, 0x87 means 768.
  return (packed & 0x80) != 0 ? 3u * (2u << (packed & 0x07)) : 0;
}

// The end of the chain of sub-blocks that starts at `at` (past its zero-length terminator), or
// nothing when the bytes end first.
std::optional<std::size_t> SubBlocksEnd(std::string_view bytes, std::size_t at) {
  // Each sub-block is a length byte and that many bytes. From 10, the bytes 03 a b c 00 lead to
  // 11, 14 and then 15. A start or a jump past the end just leaves the loop, so callers need not
  // check `at` first.
  while (at < bytes.size()) {
    const std::size_t length = Byte(bytes, at);
    ++at;
    if (length == 0) return at;
    at += length;
  }
  return std::nullopt;
}

// Whether the application block at `at` (after its label) is one that makes the animation
// loop: its first sub-block is the 11 bytes of the application's name and code.
bool IsLoopingApplication(std::string_view bytes, std::size_t at) {
  // 12 is the length byte plus the 11 bytes of the name.
  if (at + 12 > bytes.size() || Byte(bytes, at) != 11) return false;
  const std::string_view name = bytes.substr(at + 1, 11);
  return name == "NETSCAPE2.0" || name == "ANIMEXTS1.0";
}

}  // namespace

std::optional<std::string> StripGIF(std::string_view bytes) {
  // 13 bytes are the 6-byte signature and the 7-byte screen descriptor, whose packed field is byte
  // 10.
  if (bytes.size() < 13 || (bytes.substr(0, 6) != "GIF87a" && bytes.substr(0, 6) != "GIF89a")) {
    return std::nullopt;
  }
  std::size_t at = 13 + ColourTable(Byte(bytes, 10));
  if (at > bytes.size()) return std::nullopt;
  std::string out(bytes.substr(0, at));
  out.reserve(bytes.size());
  while (at < bytes.size()) {
    const std::uint8_t kind = Byte(bytes, at);
    if (kind == kTrailer) {
      out += static_cast<char>(kTrailer);
      return out;
    }
    std::size_t body = at + 1;
    bool keep = true;
    if (kind == kExtension) {
      if (body >= bytes.size()) return std::nullopt;
      const std::uint8_t label = Byte(bytes, body);
      ++body;
      // A dropped extension is still walked to its end below, because that is where the next block
      // starts.
      keep = label == kGraphicControl || label == kPlainText ||
             (label == kApplication && IsLoopingApplication(bytes, body));
    } else if (kind == kImage) {
      if (body + 9 > bytes.size()) return std::nullopt;
      // Nine descriptor bytes follow the separator, the last of them the packed field that
      // announces a local colour table.
      body += 9 + ColourTable(Byte(bytes, body + 8));
      ++body;  // the LZW minimum code size
    } else {
      return std::nullopt;
    }
    const auto end = SubBlocksEnd(bytes, body);
    if (!end || *end > bytes.size()) return std::nullopt;
    // `at` still marks the block's first byte, so its code, header and terminator are copied too.
    if (keep) out.append(bytes.substr(at, *end - at));
    at = *end;
  }
  return std::nullopt;  // no trailer
}

// --- PNG -------------------------------------------------------------------------------------

namespace {

// Holds no zero byte, which would end the view early when it is built from a literal.
constexpr std::string_view kPNGSignature = "\x89PNG\r\n\x1a\n";

// IEND has to stay listed: StripPNG copies a chunk only if it is listed, and returns at IEND.
constexpr std::array<std::string_view, 14> kDrawingChunks = {"IHDR", "PLTE", "IDAT", "IEND", "acTL",
                                                             "fcTL", "fdAT", "tRNS", "gAMA", "cHRM",
                                                             "sRGB", "iCCP", "sBIT", "bKGD"};

bool Draws(std::string_view type) {
  for (std::string_view kept : kDrawingChunks) {
    if (type == kept) return true;
  }
  return false;
}

// `type` points into the file's bytes and is valid only as long as they are.
struct Chunk {
  std::string_view type;
  std::size_t start = 0;  // of its length field
  std::size_t end = 0;    // past its CRC
};

// The chunk at `at`, or nothing when it does not fit in the bytes.
std::optional<Chunk> ChunkAt(std::string_view bytes, std::size_t at) {
  // 12 is the length, type and CRC fields, 4 bytes each. The CRC is not verified.
  if (at + 12 > bytes.size()) return std::nullopt;
  const std::uint64_t length = (std::uint64_t{Byte(bytes, at)} << 24) |
                               (std::uint64_t{Byte(bytes, at + 1)} << 16) |
                               (std::uint64_t{Byte(bytes, at + 2)} << 8) | Byte(bytes, at + 3);
  // Subtracting avoids overflow, and the check above keeps the result from going below zero. With
  // 50 bytes and `at` 33, 5 bytes of data fit and 6 do not.
  if (length > bytes.size() - at - 12) return std::nullopt;
  return Chunk{.type = bytes.substr(at + 4, 4), .start = at, .end = at + 12 + length};
}

}  // namespace

std::optional<std::string> StripPNG(std::string_view bytes) {
  if (!bytes.starts_with(kPNGSignature)) return std::nullopt;
  std::string out(kPNGSignature);
  out.reserve(bytes.size());
  std::size_t at = kPNGSignature.size();
  bool first = true;
  while (auto chunk = ChunkAt(bytes, at)) {
    if (first && chunk->type != "IHDR") return std::nullopt;
    first = false;
    if (Draws(chunk->type)) out.append(bytes.substr(chunk->start, chunk->end - chunk->start));
    if (chunk->type == "IEND") return out;
    at = chunk->end;
  }
  return std::nullopt;  // cut short, or no IEND
}

// --- WebP ------------------------------------------------------------------------------------

namespace {

// The space in "VP8 " is part of the four-character code.
constexpr std::array<std::string_view, 6> kWebPImageChunks = {"VP8 ", "VP8L", "VP8X",
                                                              "ALPH", "ANIM", "ANMF"};
// VP8X flags of the chunks that are dropped: colour profile, EXIF, XMP.
constexpr std::uint8_t kDroppedFlags = 0x20 | 0x08 | 0x04;

std::uint32_t Little32(std::string_view bytes, std::size_t at) {
  return std::uint32_t{Byte(bytes, at)} | (std::uint32_t{Byte(bytes, at + 1)} << 8) |
         (std::uint32_t{Byte(bytes, at + 2)} << 16) | (std::uint32_t{Byte(bytes, at + 3)} << 24);
}

void PutLittle32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

std::optional<std::string> StripWebP(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WEBP") {
    return std::nullopt;
  }
  // The RIFF size leaves out the first 8 bytes. In 64 bits, adding them cannot wrap. Bytes after
  // riff_end are ignored.
  const std::uint64_t riff_end = std::uint64_t{Little32(bytes, 4)} + 8;
  if (riff_end > bytes.size()) return std::nullopt;
  std::string out(bytes.substr(0, 12));
  bool image = false;
  for (std::size_t at = 12; at < riff_end;) {
    if (at + 8 > riff_end) return std::nullopt;
    const std::string_view type = bytes.substr(at, 4);
    const std::uint64_t size = Little32(bytes, at + 4);
    // A size of 5 takes 8 + 5 + 1 = 14 bytes.
    const std::uint64_t end = at + 8 + size + (size & 1);  // chunks are padded to even sizes
    if (end > riff_end) return std::nullopt;
    bool keep = false;
    for (std::string_view kept : kWebPImageChunks) keep = keep || type == kept;
    if (keep) {
      const std::size_t start = out.size();
      out.append(bytes.substr(at, end - at));
      if (type == "VP8X" && size > 0) {
        // The flags are the first byte after the 8-byte chunk header; with size 0 there would be
        // none. 0x18 becomes 0x10: the EXIF bit goes and alpha stays.
        out[start + 8] = static_cast<char>(Byte(out, start + 8) & ~kDroppedFlags);
      }
      // VP8X only describes the picture, so alone it does not count as an image.
      image = image || type != "VP8X";
    }
    at = end;
  }
  if (!image) return std::nullopt;
  // The copied header still holds the old size; an output of 100 bytes gets 92.
  PutLittle32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
  return out;
}

// Stops at the first IDAT, since an acTL counts only before it. A chunk that does not fit also
// gives false, so false does not mean the file is well formed.
bool IsAnimatedPNG(std::string_view bytes) {
  if (!bytes.starts_with(kPNGSignature)) return false;
  std::size_t at = kPNGSignature.size();
  while (auto chunk = ChunkAt(bytes, at)) {
    if (chunk->type == "acTL") return true;
    if (chunk->type == "IDAT" || chunk->type == "IEND") return false;
    at = chunk->end;
  }
  return false;
}

}  // namespace platform::picture
