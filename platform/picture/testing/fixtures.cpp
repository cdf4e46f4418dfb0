/*
 * Builds the pictures the tests feed in and reads the results back. Pixels are painted in memory,
 * from a fixed pattern or a seeded generator, wrapped as a libvips image and encoded, except for
 * the flat PNG, which is written chunk by chunk with zlib. Metadata blocks are assembled byte by
 * byte and spliced into finished files at offsets fixed by each format, so those helpers need a
 * well-formed file to start from. libvips must be set up before its first use, hence the repeated
 * Configure calls, of which the first takes effect.
 */
#include "platform/picture/testing/fixtures.h"

#include <vips/vips.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace platform::picture::testing {

namespace {

// Gives back one GObject reference. unique_ptr skips its deleter for a null pointer, so
// g_object_unref is not handed one.
struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// libvips gathers messages in one buffer until it is cleared; that is why Read clears it after a
// load it expects may fail, so the text does not turn up here. Being noreturn, it lets callers use
// a pointer right after testing it.
[[noreturn]] void Fail(std::string_view what) {
  throw std::runtime_error(std::string(what) + ": " + vips_error_buffer());
}

Image FromPixels(const std::vector<unsigned char>& pixels, int width, int height, int bands) {
  Configure({});
  // The copying variant is needed: TwoColour passes a temporary vector that is gone once the
  // statement ends, while the image lives on.
  VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height,
                                                     bands, VIPS_FORMAT_UCHAR);
  if (image == nullptr) Fail("fixture: image from memory");
  return Image(image);
}

// Red left, blue right; `swap` the other way round.
std::vector<unsigned char> TwoColourPixels(int width, int height, int bands, bool swap) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * bands);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The rows follow each other without padding. With width 40 and 3 bands, pixel (2, 1) starts
      // at (40 + 2) * 3 = 126.
      unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * bands];
      // On booleans != flips the choice when `swap` is set. The division rounds down, so a width
      // of 5 gives 2 red columns and 3 blue ones.
      const bool red = (x < width / 2) != swap;
      p[0] = red ? 255 : 0;
      p[1] = 0;
      p[2] = red ? 0 : 255;
      if (bands == 4) p[3] = 255;
    }
  }
  return pixels;
}

// Each saver takes name and value pairs closed by a nullptr. WebP is written lossless, which keeps
// the colours exact, and JPEG at quality 95. SVG has no saver, so its status stays at -1 and the
// call ends in Fail.
std::string Encode(VipsImage* image, Format format) {
  void* buffer = nullptr;
  std::size_t length = 0;
  int status = -1;
  switch (format) {
    case Format::kJPEG:
      status = vips_jpegsave_buffer(image, &buffer, &length, "Q", 95, nullptr);
      break;
    case Format::kPNG:
      status = vips_pngsave_buffer(image, &buffer, &length, nullptr);
      break;
    case Format::kGIF:
      status = vips_gifsave_buffer(image, &buffer, &length, nullptr);
      break;
    case Format::kWebP:
      status = vips_webpsave_buffer(image, &buffer, &length, "lossless", TRUE, nullptr);
      break;
    case Format::kAVIF:
      status = vips_heifsave_buffer(image, &buffer, &length, "compression",
                                    VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "effort", 0, nullptr);
      break;
    case Format::kSVG:
      break;
  }
  if (status != 0) Fail("fixture: encode");
  std::string out(static_cast<const char*>(buffer), length);
  // The saver allocated the buffer with GLib, so it is released with g_free, once the bytes have
  // been copied.
  g_free(buffer);
  return out;
}

// Keeps the low 16 bits and drops the rest. JPEG and PNG store numbers high byte first; the
// little-endian pair below serves the EXIF block.
void Put16BE(std::string& out, unsigned v) {
  out += static_cast<char>((v >> 8) & 0xff);
  out += static_cast<char>(v & 0xff);
}
void Put32BE(std::string& out, std::uint32_t v) {
  Put16BE(out, v >> 16);
  Put16BE(out, v & 0xffff);
}
void Put16LE(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
// Low half first: 0x01020304 becomes 04 03 02 01.
void Put32LE(std::string& out, std::uint32_t v) {
  Put16LE(out, v & 0xffff);
  Put16LE(out, v >> 16);
}

// A JPEG segment: marker, length (counting itself), body.
std::string Segment(unsigned char marker, std::string_view body) {
  std::string out = "\xff";
  out += static_cast<char>(marker);
  // The 21 bytes of "secret-comment-marker" give a length of 23. The field has 16 bits, so a body
  // may hold at most 65,533 bytes before the length wraps.
  Put16BE(out, static_cast<unsigned>(body.size() + 2));
  out.append(body);
  return out;
}

// A PNG chunk: length, type, data, CRC of type and data.
std::string Chunk(std::string_view type, std::string_view data) {
  std::string out;
  // Counts the data alone, without type or CRC; IEND therefore has length 0, though its CRC still
  // covers the four letters of its type.
  Put32BE(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body.append(data);
  out += body;
  Put32BE(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  return out;
}

// A little-endian TIFF directory entry whose value fits in four bytes, or lies at `offset`.
struct Entry {
  unsigned tag, type;
  std::uint32_t count, value;
};

std::string Directory(const std::vector<Entry>& entries) {
  std::string out;
  Put16LE(out, static_cast<unsigned>(entries.size()));
  for (const Entry& e : entries) {
    Put16LE(out, e.tag);
    Put16LE(out, e.type);
    Put32LE(out, e.count);
    // Low byte first also puts short values in the right place: orientation 6 becomes 06 00 00 00,
    // with the 16-bit value in the first two bytes.
    Put32LE(out, e.value);
  }
  Put32LE(out, 0);  // no next directory
  return out;
}

// Whole numbers over 1, eight bytes each. Three of them, for degrees, minutes and seconds, fill
// the 24 bytes between latitude and longitude.
std::string Rationals(std::initializer_list<std::uint32_t> numerators) {
  std::string out;
  for (std::uint32_t n : numerators) {
    Put32LE(out, n);
    Put32LE(out, 1);
  }
  return out;
}

}  // namespace

std::string TwoColour(Format format, int width, int height, bool alpha) {
  const int bands = alpha ? 4 : 3;
  Image image = FromPixels(TwoColourPixels(width, height, bands, false), width, height, bands);
  return Encode(image.get(), format);
}

std::string Noise(Format format, int width, int height) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  // The fixed seed gives the same pixels on every run, so sizes that tests check do not vary with
  // chance.
  std::mt19937 random(42);
  for (unsigned char& p : pixels) p = static_cast<unsigned char>(random() & 0xff);
  Image image = FromPixels(pixels, width, height, 3);
  return Encode(image.get(), format);
}

std::string Photo(int width, int height, std::size_t most_bytes) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < pixels.size(); i += 3) {
    const auto light = static_cast<int>(random() & 0xff);
    pixels[i] = static_cast<unsigned char>(light);
    // The brightest value, 255, becomes 224 here and 193 in the next channel, so neither sum
    // overflows a byte.
    pixels[i + 1] = static_cast<unsigned char>(light * 4 / 5 + 20);
    pixels[i + 2] = static_cast<unsigned char>(light * 3 / 5 + 40);
  }
  Image image = FromPixels(pixels, width, height, 3);
  std::string out;
  // Tries 95, 90 and so on down to 20 and stops at the first file that fits. If none does, the one
  // made at quality 20 is returned although it is larger than `most_bytes`.
  for (int quality = 95; quality >= 20; quality -= 5) {
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", quality, nullptr) != 0) {
      Fail("fixture: encode");
    }
    out.assign(static_cast<const char*>(buffer), length);
    g_free(buffer);
    if (out.size() <= most_bytes) break;
  }
  return out;
}

std::string AnimatedGIF(int width, int height, int frames) {
  std::vector<unsigned char> pixels;
  for (int i = 0; i < frames; ++i) {
    // Odd frames have their colours swapped, so each frame differs from the one before.
    const auto frame = TwoColourPixels(width, height, 3, i % 2 == 1);
    pixels.insert(pixels.end(), frame.begin(), frame.end());
  }
  Image image = FromPixels(pixels, width, height * frames, 3);
  // The frames lie in one tall image, 40×60 for three of 40×20. This field tells the saver where
  // to cut; without it the file would have a single frame.
  vips_image_set_int(image.get(), VIPS_META_PAGE_HEIGHT, height);
  std::vector<int> delays(static_cast<std::size_t>(frames), 100);
  vips_image_set_array_int(image.get(), "delay", delays.data(), frames);
  vips_image_set_int(image.get(), "loop", 0);
  return Encode(image.get(), Format::kGIF);
}

std::string ExifSegment(int orientation, std::string_view marker) {
  // Offsets count from the start of the TIFF header. IFD0 at 8 with four entries (54 bytes),
  // the GPS directory after it with five (66 bytes), then the values too long to sit inline.
  const std::string make = "QuorvaleCam";
  const std::string description(marker);
  // Gives 8 + 2 + 48 + 4 = 62, and the values then start at 62 + 2 + 60 + 4 = 128. The make takes
  // 12 bytes with its closing zero, so the description starts at 140; with an 18-byte marker the
  // latitude follows at 159 and the longitude at 183.
  const std::uint32_t ifd0 = 8, gps = ifd0 + 2 + 4 * 12 + 4;
  const std::uint32_t data = gps + 2 + 5 * 12 + 4;
  const std::uint32_t make_at = data;
  const std::uint32_t description_at = make_at + static_cast<std::uint32_t>(make.size() + 1);
  const std::uint32_t latitude_at =
      description_at + static_cast<std::uint32_t>(description.size() + 1);
  const std::uint32_t longitude_at = latitude_at + 24;
  std::string tiff = "II";
  Put16LE(tiff, 42);
  Put32LE(tiff, ifd0);
  tiff +=
      Directory({{0x010e, 2, static_cast<std::uint32_t>(description.size() + 1), description_at},
                 {0x010f, 2, static_cast<std::uint32_t>(make.size() + 1), make_at},
                 {0x0112, 3, 1, static_cast<std::uint32_t>(orientation)},
                 {0x8825, 4, 1, gps}});
  tiff += Directory({{0x0000, 1, 4, 0x00000202},
                     {0x0001, 2, 2, 'N'},
                     {0x0002, 5, 3, latitude_at},
                     {0x0003, 2, 2, 'E'},
                     {0x0004, 5, 3, longitude_at}});
  // The order must match the offsets computed above, and each closing zero is the + 1 counted
  // there.
  tiff += make + '\0' + description + '\0';
  tiff += Rationals({55, 45, 0}) + Rationals({37, 37, 0});
  // The explicit length keeps the two zero bytes, at which a plain C string would end.
  return Segment(0xe1, std::string("Exif\0\0", 6) + tiff);
}

std::string XMPSegment(std::string_view marker) {
  // Uses the same segment marker as EXIF; the prefix, 28 characters and a zero, is what tells the
  // two apart.
  return Segment(0xe1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:Description>" +
                           std::string(marker) + "</rdf:Description></x:xmpmeta>");
}

std::string CommentSegment(std::string_view marker) {
  return Segment(0xfe, marker);
}

// The new segments go straight after the start marker, in the order given and ahead of those the
// encoder wrote.
std::string WithSegments(std::string_view jpeg, const std::vector<std::string>& segments) {
  std::string out(jpeg.substr(0, 2));  // FF D8
  for (const std::string& s : segments) out += s;
  out.append(jpeg.substr(2));
  return out;
}

std::string WithPNGText(std::string_view png, std::string_view marker) {
  // Signature (8) and IHDR (25) first.
  std::string out(png.substr(0, 33));
  // The zero byte separates the keyword from the text. Chunk computes a matching CRC, so the added
  // chunks are well formed as chunks.
  out += Chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(marker));
  out += Chunk("eXIf", std::string("MM\0*", 4) + std::string(marker));
  out.append(png.substr(33));
  return out;
}

std::string WithGIFComment(std::string_view gif, std::string_view marker) {
  const auto packed = static_cast<unsigned char>(gif[10]);
  // The top bit says whether a global colour table follows the 13 header bytes, the low three bits
  // its size. With low bits 1 it has 2 << 1 = 4 colours, 12 bytes, and the blocks go in at 25.
  const std::size_t table = (packed & 0x80) != 0 ? 3u * (2u << (packed & 0x07)) : 0;
  const std::size_t at = 13 + table;
  std::string blocks = "\x21\xfe";
  // The length of a sub-block is one byte, so the marker may have at most 255 characters; the zero
  // after it ends the block.
  blocks += static_cast<char>(marker.size());
  blocks.append(marker);
  blocks += '\0';
  blocks += "\x21\xff\x0bXMP DataXMP";
  blocks += static_cast<char>(marker.size());
  blocks.append(marker);
  blocks += '\0';
  std::string out(gif.substr(0, at));
  out += blocks;
  out.append(gif.substr(at));
  return out;
}

std::string FlatPNG(int width, int height) {
  std::string header;
  Put32BE(header, static_cast<std::uint32_t>(width));
  Put32BE(header, static_cast<std::uint32_t>(height));
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
  // Zeroed fields make zlib use its own allocator.
  z_stream z{};
  deflateInit(&z, 9);
  std::string row(static_cast<std::size_t>(width) + 1, '\x80');
  row[0] = '\0';  // no filter
  std::string compressed;
  std::vector<unsigned char> out(1 << 16);
  // One turn more than there are rows: the last passes no input and closes the stream. Feeding row
  // by row avoids holding the whole picture in memory.
  for (int y = 0; y <= height; ++y) {
    const bool last = y == height;
    z.next_in = last ? nullptr : reinterpret_cast<Bytef*>(row.data());
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    // A completely filled output buffer may mean that more is waiting, so deflate is called again
    // until it leaves room.
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      compressed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", compressed) +
         Chunk("IEND", "");
}

bool ReadBack::Has(std::string_view field) const {
  return std::find(fields.begin(), fields.end(), field) != fields.end();
}

std::optional<ReadBack> Read(std::string_view bytes) {
  Configure({});
  // "n" = -1 asks for every frame; without it the loader would take the first one.
  VipsImage* loaded = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "n", -1, nullptr);
  if (loaded == nullptr) {
    // Loaders that know no frames refuse "n".
    vips_error_clear();
    loaded = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  }
  if (loaded == nullptr) {
    vips_error_clear();
    return std::nullopt;
  }
  Image image(loaded);
  ReadBack read;
  const char* loader = nullptr;
  if (vips_image_get_string(image.get(), VIPS_META_LOADER, &loader) == 0) read.loader = loader;
  read.width = image->Xsize;
  // Without a page height libvips returns the full height, so a still picture counts as one frame;
  // 60 rows at 20 a frame make three.
  read.height = vips_image_get_page_height(image.get());
  read.frames = image->Ysize / read.height;
  read.bands = image->Bands;
  gchar** fields = vips_image_get_fields(image.get());
  // The list ends with a null pointer. The names are copied out before it is freed.
  for (gchar** f = fields; *f != nullptr; ++f) read.fields.emplace_back(*f);
  g_strfreev(fields);
  return read;
}

// Loads without "n", so an animation is sampled in its first frame. The point must lie inside the
// picture, otherwise vips_getpoint fails and this throws.
std::uint32_t ColourAt(std::string_view bytes, int x, int y) {
  Configure({});
  VipsImage* loaded = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (loaded == nullptr) Fail("fixture: load");
  Image image(loaded);
  double* values = nullptr;
  int n = 0;
  if (vips_getpoint(image.get(), &values, &n, x, y, nullptr) != 0) Fail("fixture: getpoint");
  std::uint32_t rgb = 0;
  for (int band = 0; band < 3; ++band) {
    // Pictures with fewer than three bands are grey here: the first band fills all three channels.
    // A fourth band, alpha, is ignored.
    const double v = n >= 3 ? values[band] : values[0];
    rgb = (rgb << 8) | static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.0));
  }
  g_free(values);
  return rgb;
}

// Compares channel by channel, the tolerance included. As plain numbers 0x010000 and 0x00ffff
// differ by one, yet their green and blue are 255 apart.
bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xff),
              cb = static_cast<int>((b >> shift) & 0xff);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

}  // namespace platform::picture::testing
