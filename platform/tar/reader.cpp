/*
 * Walks a gzip-compressed tar archive front to back, from a file or from memory, without unpacking
 * it as a whole. Next finds the following plain file, Read returns its content, and both draw on
 * Take, which inflates exactly as many bytes as asked. The stream cannot go back, so the count of
 * unread bytes in the current entry is what keeps Next aligned on header blocks.
 */
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "platform/tar/header.h"
#include "platform/tar/tar.h"

namespace platform::tar {

using error::Fail;
using error::Result;
using error::Status;

struct Reader::Impl {
  z_stream z{};
  bool started = false;
  bool ended = false;  // the gzip stream's end was met
  int fd = -1;
  std::string_view memory;
  bool from_memory = false;
  char input[1 << 16];
  std::optional<Entry> current;
  std::uint64_t left = 0;  // bytes of the current entry (with its padding) not read yet
  // Counts header blocks, those of skipped directories and pax headers included; used in error
  // texts.
  std::size_t entries = 0;

  ~Impl() {
    if (started) inflateEnd(&z);
    if (fd >= 0) ::close(fd);
  }

  Status Start() {
    // windowBits 15 + 32: gzip (or zlib) by its header.
    if (inflateInit2(&z, 15 + 32) != Z_OK) return Fail("archive: cannot start decompressing");
    // Tells the destructor that there is a zlib state to release.
    started = true;
    if (from_memory) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(memory.data()));
      z.avail_in = static_cast<uInt>(memory.size());
    }
    return {};
  }

  // Exactly `size` bytes of the decompressed stream into `out`.
  Status Take(char* out, std::size_t size) {
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = static_cast<uInt>(size);
    while (z.avail_out > 0) {
      // The compressed stream is over but the caller's buffer is not full yet.
      if (ended) return Fail("archive: truncated");
      if (z.avail_in == 0 && !from_memory) {
        ssize_t n;
        do n = ::read(fd, input, sizeof input);
        while (n < 0 && errno == EINTR);
        if (n < 0) return Fail(std::string("archive: ") + std::strerror(errno));
        if (n == 0) return Fail("archive: truncated");
        z.next_in = reinterpret_cast<Bytef*>(input);
        z.avail_in = static_cast<uInt>(n);
      } else if (z.avail_in == 0) {
        return Fail("archive: truncated");
      }
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        // Not an error in itself: the bytes asked for may just have been completed.
        ended = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        // A data error before any output means that the input was not compressed data to begin
        // with; later ones report zlib's own message.
        return Fail(std::string("archive: ") + (rc == Z_DATA_ERROR && z.total_out == 0
                                                    ? "not gzip data"
                                                    : (z.msg != nullptr ? z.msg : "corrupt data")));
      }
    }
    return {};
  }

  Status Pass(std::uint64_t size) {
    char buffer[1 << 14];
    // Skipping still has to inflate the bytes, so they go through a small buffer and are dropped.
    while (size > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof buffer));
      if (auto st = Take(buffer, n); !st) return st;
      size -= n;
    }
    return {};
  }
};

Reader::Reader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Reader::~Reader() = default;

Result<std::unique_ptr<Reader>> Reader::FromFile(const std::string& path) {
  auto impl = std::make_unique<Impl>();
  impl->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (impl->fd < 0) return Fail("open " + path + ": " + std::strerror(errno));
  // On failure the destructor of Impl closes the descriptor.
  if (auto st = impl->Start(); !st) return Fail(st.error());
  return std::unique_ptr<Reader>(new Reader(std::move(impl)));
}

std::unique_ptr<Reader> Reader::FromMemory(std::string_view bytes) {
  auto impl = std::make_unique<Impl>();
  // Only a view is kept: the caller's bytes must outlive the reader.
  impl->memory = bytes;
  impl->from_memory = true;
  if (!impl->Start()) return nullptr;
  return std::unique_ptr<Reader>(new Reader(std::move(impl)));
}

Result<std::optional<Entry>> Reader::Next() {
  Impl& r = *impl_;
  // Skips what the caller left of the previous entry: all of it when Read was not called, only the
  // padding when it was.
  if (auto st = r.Pass(r.left); !st) return Fail(st.error());
  r.left = 0;
  r.current.reset();
  while (true) {
    Block block;
    if (auto st = r.Take(block.data(), block.size()); !st) return Fail(st.error());
    ++r.entries;
    const auto header = ParseHeader(block);
    if (!header) {
      return Fail("archive: a block of entry " + std::to_string(r.entries) +
                  " is not a tar header");
    }
    // The first all-zero block ends the walk; no entry is current then, so Read gives an empty
    // string.
    if (header->type == '\0') return std::optional<Entry>();  // the end
    // Content is stored in whole blocks: 700 bytes take (700 + 511) / 512 * 512 = 1024, and an
    // empty file takes none.
    const std::uint64_t padded = (header->size + kBlock - 1) / kBlock * kBlock;
    // Directories and the extended headers of pax: nothing to hand out.
    if (header->type == '5' || header->type == 'x' || header->type == 'g') {
      // The content of a pax header is dropped unread, so a name or size given there does not
      // reach the entry after it.
      if (auto st = r.Pass(padded); !st) return Fail(st.error());
      continue;
    }
    if (header->type != '0' && header->type != '7') {
      return Fail("archive: " + error::Quote(header->name) + " is not a plain file");
    }
    r.current = Entry{.name = header->name, .size = header->size};
    r.left = padded;
    return r.current;
  }
}

Result<std::string> Reader::Read(std::size_t limit) {
  Impl& r = *impl_;
  if (!r.current) return std::string();
  // Checked before memory is reserved for the content. The entry stays current, so the caller may
  // try a larger limit or move on with Next.
  if (r.current->size > limit) {
    return Fail("archive: " + error::Quote(r.current->name) + " is larger than " +
                std::to_string(limit) + " bytes");
  }
  std::string bytes(static_cast<std::size_t>(r.current->size), '\0');
  if (auto st = r.Take(bytes.data(), bytes.size()); !st) return Fail(st.error());
  // Leaves the padding for Next to skip: 1024 - 700 = 324 bytes in the example there.
  r.left -= bytes.size();
  // An entry can be read once; a second Read returns an empty string.
  r.current.reset();
  return bytes;
}

}  // namespace platform::tar
