// Writes a JPEG that weighs what a photo does (noise in its brightness, as a photo's detail
// is), with an EXIF block that holds a GPS position, to standard output, for
// bench/pictures/run.sh. By default a phone's: 4000 × 3000, at most 3.9 MB.
//
//   bench_photo [WIDTH HEIGHT MOST_BYTES] > photo.jpg

#include <cstdlib>
#include <iostream>

#include "platform/picture/testing/fixtures.h"

int main(int argc, char** argv) {
  namespace pictures = platform::picture::testing;
  const int width = argc == 4 ? std::atoi(argv[1]) : 4000;
  const int height = argc == 4 ? std::atoi(argv[2]) : 3000;
  const std::size_t most = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 3'900'000;
  if (width <= 0 || height <= 0) return 2;
  const std::string photo = pictures::WithSegments(pictures::Photo(width, height, most),
                                                   {pictures::ExifSegment(1, "bench")});
  std::cout.write(photo.data(), static_cast<std::streamsize>(photo.size()));
  return std::cout ? 0 : 1;
}
