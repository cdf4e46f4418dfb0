/*
 * Packs entries into tar blocks, compresses them as one gzip stream and sends the result to a file
 * or a string. Add passes header, contents and padding to Impl::Write, which cuts them into pieces
 * for Deflate, which hands each filled buffer to Out. Finish has to come last, since only it
 * writes the closing blocks and makes zlib give up what it still holds. The first error returns at
 * once, and output already sent stays where it is.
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

// Holds the compressor and one destination: the string if `memory` is set, otherwise the file
// `fd`.
struct Writer::Impl {
  z_stream z{};
  bool started = false;
  int fd = -1;
  std::string path;
  std::string* memory = nullptr;
  std::size_t limit = 0;
  bool finished = false;

  ~Impl() {
    // deflateEnd may only follow a successful deflateInit2, hence the flag; a writer whose Start
    // failed is still cleaned up here.
    if (started) deflateEnd(&z);
    if (fd >= 0) ::close(fd);
  }

  Status Start() {
    // windowBits 15 + 16: a gzip stream with zlib's plain header (no time, no name).
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return Fail("archive: cannot start compressing");
    }
    started = true;
    return {};
  }

  Status Out(const char* data, std::size_t size) {
    if (memory != nullptr) {
      // Tested before appending, so a chunk that would pass the limit is refused whole. Bytes the
      // string held beforehand count too.
      if (memory->size() + size > limit) {
        return Fail("archive: larger than " + std::to_string(limit) + " bytes");
      }
      memory->append(data, size);
      return {};
    }
    while (size > 0) {
      const ssize_t n = ::write(fd, data, size);
      // A signal interrupted the call before anything was written, so the same bytes are tried
      // again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail("write " + path + ": " + std::strerror(errno));
      // write may take fewer bytes than asked; the loop goes on with the rest.
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return {};
  }

  Status Deflate(std::string_view bytes, int flush) {
    // zlib declares next_in without const, but deflate only reads through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    char buffer[1 << 16];
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      // Z_BUF_ERROR is no failure here: it comes when the last round filled the buffer exactly and
      // nothing is left to do.
      if (deflate(&z, flush) == Z_STREAM_ERROR) return Fail("archive: compression failed");
      if (auto st = Out(buffer, sizeof buffer - z.avail_out); !st) return st;
    } while (z.avail_out == 0);
    return {};
  }

  // Large inputs go in pieces, as z_stream counts in 32 bits.
  Status Write(std::string_view bytes) {
    // 16 MiB: an input of 40 MiB goes in as 16, 16 and 8. Empty input makes no call at all.
    constexpr std::size_t kPiece = 1 << 24;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      if (auto st = Deflate(bytes.substr(at, kPiece), Z_NO_FLUSH); !st) return st;
    }
    return {};
  }
};

Writer::Writer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Writer::~Writer() = default;

Result<std::unique_ptr<Writer>> Writer::ToFile(const std::string& path) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (impl->fd < 0) return Fail("create " + path + ": " + std::strerror(errno));
  if (auto st = impl->Start(); !st) return Fail(st.error());
  return std::unique_ptr<Writer>(new Writer(std::move(impl)));
}

std::unique_ptr<Writer> Writer::ToMemory(std::string& out, std::size_t limit) {
  auto impl = std::make_unique<Impl>();
  impl->memory = &out;
  impl->limit = limit;
  // Null means the compressor could not start; no error text reaches the caller.
  if (!impl->Start()) return nullptr;
  return std::unique_ptr<Writer>(new Writer(std::move(impl)));
}

Status Writer::Add(std::string_view name, std::string_view bytes) {
  if (name.empty() || name.size() > 100) {
    return Fail("archive: name " + error::Quote(name) + " too long (100 bytes at most)");
  }
  // The header states the size, so it is built from the full length and goes ahead of the
  // contents.
  const Block header = PlainFileHeader(name, bytes.size());
  if (auto st = impl_->Write(std::string_view(header.data(), header.size())); !st) return st;
  if (auto st = impl_->Write(bytes); !st) return st;
  // Fills the last block: with blocks of 512, 21 bytes need 491 more. The outer remainder turns
  // 512 into 0 when the size is already a multiple.
  const std::size_t pad = (kBlock - bytes.size() % kBlock) % kBlock;
  const Block zeros{};
  return impl_->Write(std::string_view(zeros.data(), pad));
}

Status Writer::Finish() {
  if (impl_->finished) return {};
  // Set before the work, so a second call writes nothing more.
  impl_->finished = true;
  const Block zeros{};
  for (int i = 0; i < 2; ++i) {
    if (auto st = impl_->Write(std::string_view(zeros.data(), zeros.size())); !st) return st;
  }
  // No new input: this drains zlib and writes the gzip trailer.
  if (auto st = impl_->Deflate({}, Z_FINISH); !st) return st;
  if (impl_->fd >= 0) {
    const int fd = impl_->fd;
    impl_->fd = -1;
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
      return Fail("write " + impl_->path + ": " + std::strerror(errno));
    }
  }
  return {};
}

}  // namespace platform::tar
