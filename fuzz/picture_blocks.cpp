// The block walkers that remove metadata from GIF, PNG and WebP files without decoding them:
// any bytes at all, never a read past the input, and what they give back is clean already
// (walking it again changes nothing) and no longer than what came in.

#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "platform/picture/lossless_strip.h"

namespace {

template <typename Strip>
void CheckStrip(std::string_view bytes, Strip strip) {
  const auto once = strip(bytes);
  if (!once) return;
  FUZZ_CHECK(once->size() <= bytes.size());
  const auto twice = strip(*once);
  FUZZ_CHECK(twice && *twice == *once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::Text(data, size);
  CheckStrip(bytes, platform::picture::StripGIF);
  CheckStrip(bytes, platform::picture::StripPNG);
  CheckStrip(bytes, platform::picture::StripWebP);
  (void)platform::picture::IsAnimatedPNG(bytes);
  return 0;
}
