/*
 * Runs the coding choice, the codecs and the content-type check against fixed inputs. Two tests
 * are plain tables of input and expected answer. The codec tests go through the public Compress
 * and Decompress, feeding the output of one to the other, so a fault in either side shows as a
 * failed round trip. A separate test damages, shortens and extends packed data and sets limits
 * below the decoded size.
 */
#include "platform/compress/compress.h"

#include <gtest/gtest.h>

#include <random>

namespace platform::compress {
namespace {

TEST(Negotiate, PicksTheHeaviestOfBrotliAndGzip) {
  struct Case {
    std::string_view header;
    Encoding want;
  };
  // Weights are compared in thousandths, so 1.0 against 0.999 is 1000 to 999 and br wins. In
  // "*;q=0.5, br;q=0.1" br keeps its own 100 while gzip takes 500. "0.1234" is one character
  // longer than a weight may be, and one bad weight gives identity for the whole header.
  const Case cases[] = {
      {"", Encoding::kIdentity},
      {"br, gzip", Encoding::kBrotli},
      {"gzip, br", Encoding::kBrotli},  // equal weights: br
      {"gzip", Encoding::kGzip},
      {"x-gzip", Encoding::kGzip},
      {"GZIP", Encoding::kGzip},
      {"br;q=0.5, gzip", Encoding::kGzip},
      {"br;q=1.0, gzip;q=0.999", Encoding::kBrotli},
      {"br ; q=0.8 , gzip ; Q=0.9", Encoding::kGzip},
      {"br;q=0, gzip;q=0", Encoding::kIdentity},
      {"br;q=0", Encoding::kIdentity},
      {"deflate, identity", Encoding::kIdentity},
      {"*", Encoding::kBrotli},
      {"*;q=0.5, br;q=0.1", Encoding::kGzip},  // "*" weighs the unnamed gzip
      {"*;q=0", Encoding::kIdentity},
      {"gzip;q=0, *", Encoding::kBrotli},
      {"gzip, deflate, br, zstd", Encoding::kBrotli},
      // Weights that do not parse: the header is not trusted at all.
      {"br;q=2", Encoding::kIdentity},
      {"br;q=0.1234", Encoding::kIdentity},
      {"br;level=1", Encoding::kIdentity},
      {"br;q=", Encoding::kIdentity},
      {",,, gzip ,", Encoding::kGzip},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(Negotiate(c.header), c.want);
  }
}

std::string SampleText(std::size_t size) {
  // Russian HTML-like text with some randomness, so the codecs meet real-looking input.
  static const std::string_view kWords[] = {"<p>", "статья", "кэш",   "PostgreSQL", " ",
                                            "\n",  "</p>",   "&amp;", "шагах",      "0123456789"};
  // A fixed seed gives the same text on every run, so a failure can be repeated.
  std::mt19937 rng(42);
  std::string out;
  while (out.size() < size) out += kWords[rng() % std::size(kWords)];
  // The cut may fall inside a multi-byte UTF-8 character; that does no harm, as the codecs work on
  // bytes.
  out.resize(size);
  return out;
}

TEST(Compress, RoundTripsEveryCodingAndLevel) {
  // 0 and 1 are the edges and 9266 fits in one 16 KiB decode chunk. 600 KiB is above the 512 KiB
  // limit, so kBest brotli runs at quality 9, and decoding takes many chunks.
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{9266}, std::size_t{600 * 1024}}) {
    const std::string text = SampleText(size);
    for (const Encoding e : {Encoding::kIdentity, Encoding::kGzip, Encoding::kBrotli}) {
      for (const Level level : {Level::kFast, Level::kBest}) {
        SCOPED_TRACE(std::string(Name(e)) + " size " + std::to_string(size) +
                     (level == Level::kFast ? " fast" : " best"));
        auto packed = Compress(text, e, level);
        ASSERT_TRUE(packed) << packed.error().Text();
        // Framing makes very small inputs grow, and identity never shrinks, so the ratio is
        // checked only for the larger texts.
        if (e != Encoding::kIdentity && size > 1000) {
          EXPECT_LT(packed->size(), size / 2);
        }
        // The limit equals the exact decoded size, which proves that max_bytes is inclusive, also
        // for 0.
        auto back = Decompress(*packed, e, size);
        ASSERT_TRUE(back) << back.error().Text();
        EXPECT_EQ(*back, text);
      }
    }
  }
}

// Each expectation targets a different refusal in the decoders; the limit of 1 MiB is far above
// the 50000 bytes of text, except where the limit itself is tested.
TEST(Compress, BadDataIsRefusedWithoutCrashing) {
  const std::string text = SampleText(50'000);
  for (const Encoding e : {Encoding::kGzip, Encoding::kBrotli}) {
    SCOPED_TRACE(std::string(Name(e)));
    const std::string packed = *Compress(text, e, Level::kFast);
    EXPECT_FALSE(Decompress(packed.substr(0, packed.size() / 2), e, 1 << 20)) << "cut short";
    EXPECT_FALSE(Decompress(packed + "x", e, 1 << 20)) << "trailing bytes";
    // One byte less than the text needs, the tightest limit that must fail.
    EXPECT_FALSE(Decompress(packed, e, text.size() - 1)) << "over the limit";
    EXPECT_FALSE(Decompress("not compressed at all", e, 1 << 20));
    std::string flipped = packed;
    // XOR with a non-zero value is certain to change the byte.
    flipped[flipped.size() / 2] ^= 0x55;
    auto damaged = Decompress(flipped, e, 1 << 20);
    // Brotli streams carry no checksum, so damage may decode to some other text without an error.
    // Either outcome passes; only getting the original text back fails.
    EXPECT_TRUE(!damaged || *damaged != text) << "damage went unnoticed";
  }
  // A small input that expands enormously stops at the limit instead of filling memory.
  const std::string bomb = *Compress(std::string(64 << 20, 'a'), Encoding::kGzip, Level::kFast);
  // 64 MiB against a limit of 1 MiB. The first 64 chunks of 16 KiB just reach the limit, and the
  // next one goes over it and ends the decoding.
  EXPECT_FALSE(Decompress(bomb, Encoding::kGzip, 1 << 20));
}

TEST(Compressible, TextLikeTypesOnly) {
  struct Case {
    std::string_view type;
    bool want;
  };
  // "application/ld+json" is in no list and passes by its suffix; the entry with blanks on both
  // sides of the type checks the trimming.
  const Case cases[] = {
      {"text/html; charset=utf-8", true},
      {"TEXT/CSS", true},
      {"application/json", true},
      {"application/rss+xml; charset=utf-8", true},
      {"application/xml", true},
      {"image/svg+xml", true},
      {"application/ld+json", true},
      {" application/json ; x=1", true},
      {"image/png", false},
      {"application/octet-stream", false},
      {"font/woff2", false},
      {"", false},
      {"application/jsonx", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(Compressible(c.type), c.want);
  }
}

}  // namespace
}  // namespace platform::compress
