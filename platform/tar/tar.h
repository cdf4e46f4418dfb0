#pragma once
// Archives in the tar.gz form every system reads (`tar xzf`): a POSIX ustar archive of plain
// files inside a gzip stream.
//
// The writer makes the same bytes for the same entries added in the same order, whenever and
// wherever it runs: every entry's time is 0, its owner 0/0, its mode 0644, and the gzip
// header carries no time or name. It writes to a file or, up to a bound, to memory.
//
// The reader goes through an archive entry by entry without holding more than the entry it
// reads (up to a bound the caller sets) and never writes anything to disk: an entry's name is
// only a name, which the caller checks. Directories and the extended headers tar programs
// add (pax, GNU long names are refused) are passed over; links, devices and the like are
// refused.
//
// One object belongs to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace platform::tar {

class Writer {
 public:
  // To the file at `path`, created or emptied (mode 0600). Error: "create PATH: reason".
  static error::Result<std::unique_ptr<Writer>> ToFile(const std::string& path);
  // To `out`, which must outlive the writer; more than `limit` compressed bytes fail the add
  // that passes the bound: "archive: larger than LIMIT bytes".
  static std::unique_ptr<Writer> ToMemory(std::string& out, std::size_t limit);

  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Adds a plain file. `name` is a relative path of at most 100 bytes ("media/a.png").
  // Errors: "archive: name ... too long", the file's write error, the bound.
  error::Status Add(std::string_view name, std::string_view bytes);
  // Ends the archive (two empty blocks, the gzip trailer) and closes the file. No Add after.
  error::Status Finish();

  struct Impl;

 private:
  explicit Writer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

struct Entry {
  std::string name;
  std::uint64_t size = 0;
};

class Reader {
 public:
  // The archive in the file at `path`. Error: "open PATH: reason".
  static error::Result<std::unique_ptr<Reader>> FromFile(const std::string& path);
  // The archive in `bytes`, which must outlive the reader.
  static std::unique_ptr<Reader> FromMemory(std::string_view bytes);

  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The next plain file, or nothing at the archive's end (the rest of the entry before is
  // passed over). Errors: "archive: not gzip data" (or zlib's message), "archive: truncated",
  // "archive: a block of entry N is not a tar header", "archive: NAME is not a plain file".
  error::Result<std::optional<Entry>> Next();
  // The bytes of the entry Next gave, when it has at most `limit`; else "archive: NAME is
  // larger than LIMIT bytes" (nothing is read).
  error::Result<std::string> Read(std::size_t limit);

  struct Impl;

 private:
  explicit Reader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::tar
