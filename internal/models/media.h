#pragma once
// Uploaded pictures: one row of the media table (MediaFile) and what the media list shows of
// each (MediaEntry). Plain values, copied freely.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/time/time.h"

namespace blog::models {

struct MediaFile {
  std::string Hash;  // SHA-256 of Bytes, 64 lower-case hex digits; the row's key
  std::string Type;  // media type told from the bytes ("image/png")
  std::int64_t Size = 0;
  std::string Bytes;
  platform::time::Time UploadedAt{};  // set by the database when first stored
};

// An article whose text or picture names a file's address.
struct MediaUse {
  std::int64_t ID = 0;
  std::string Title;
};

struct MediaEntry {
  std::string Hash;
  std::string Type;
  std::int64_t Size = 0;
  platform::time::Time UploadedAt{};
  std::vector<MediaUse> UsedBy{};  // by article id
  std::string URL{};               // "/media/<hash>.<extension>"; set by the media library
};

}  // namespace blog::models
