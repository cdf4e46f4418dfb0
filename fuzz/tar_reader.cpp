// The tar.gz reader over bytes from anywhere (an archive uploaded for a restore): every entry
// is read within its bound, no entry is longer than its bound, the reading ends, and a plain
// file's name is never empty.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "platform/tar/tar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kLimit = 1 << 16;
  const std::string_view bytes = fuzz::Text(data, size);
  auto reader = platform::tar::Reader::FromMemory(bytes);
  // Each entry is at least one 512-byte header of the unpacked stream; a bound on their
  // number keeps a run short whatever the input unpacks to.
  for (int entries = 0; entries < 1000; ++entries) {
    auto next = reader->Next();
    if (!next || !*next) break;
    FUZZ_CHECK(!(*next)->name.empty());
    auto read = reader->Read(kLimit);
    if (read) FUZZ_CHECK(read->size() == (*next)->size && read->size() <= kLimit);
    if (!read && (*next)->size <= kLimit) break;  // a truncated entry: nothing more follows
  }
  // What the writer makes of the input as one entry reads back as it was.
  std::string archive;
  auto writer = platform::tar::Writer::ToMemory(archive, 4 * size + (1 << 16));
  FUZZ_CHECK(writer->Add("blog.json", bytes));
  FUZZ_CHECK(writer->Finish());
  auto again = platform::tar::Reader::FromMemory(archive);
  auto entry = again->Next();
  FUZZ_CHECK(entry && *entry && (*entry)->name == "blog.json");
  auto read = again->Read(size);
  FUZZ_CHECK(read && *read == bytes);
  auto end = again->Next();
  FUZZ_CHECK(end && !*end);
  return 0;
}
