#pragma once
// Uploaded pictures: one row of the media table (MediaFile) with its copies (MediaVariant),
// what the media list shows of each (MediaEntry), what pages need to show one
// (PictureFacts), and the share image of a cover that is no upload (ShareImage). Plain
// values, copied freely.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/time/time.h"

namespace blog::models {

// The version of the processing that made a picture's bytes and copies; rows made by an
// older one (0: stored as uploaded, before there was any) are made again by `media refresh`.
inline constexpr std::int64_t kMediaProcessing = 1;

struct MediaFile {
  std::string Hash;  // SHA-256 of Bytes as first stored, 64 lower-case hex digits; the row's key
  std::string Type;  // media type ("image/png")
  std::int64_t Size = 0;
  std::string Bytes;
  platform::time::Time UploadedAt{};  // set by the database when first stored
  std::string Name{};                 // the file's name as uploaded ("IMG_2041.jpg"), or empty
  std::int64_t Width = 0;             // in pixels, upright; 0 while not processed
  std::int64_t Height = 0;
  std::string Alt{};  // the alternative text, Russian, or empty
  std::int64_t Processed = 0;
};

// A copy of a picture: Kind "copy" (a width, in a format) or "share" (the share image).
struct MediaVariant {
  std::string Kind;
  std::string Type;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  std::string Bytes;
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
  std::string Name{};
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  std::string Alt{};
  std::int64_t ThumbWidth = 0;  // of its narrowest WebP copy, for a thumbnail; 0: none
};

// What a page needs to show a picture: its size, its text and its copies (no bytes).
struct PictureFacts {
  struct Copy {
    std::string Type;
    std::int64_t Width = 0;
    std::int64_t Height = 0;
  };
  std::string Hash;
  std::string Type;
  std::int64_t Width = 0;  // 0: not processed yet (no copies either)
  std::int64_t Height = 0;
  std::string Alt{};
  std::vector<Copy> Copies{};  // kind "copy" only
  bool Share = false;          // it has a share image
};

// The share image of a cover that is no uploaded picture (a file of the site's own).
struct ShareImage {
  std::string Cover;       // the cover's address as the article names it
  std::string SourceHash;  // SHA-256 of the file it was made from
  std::string Hash;        // SHA-256 of Bytes
  std::string Bytes;       // a JPEG
};

}  // namespace blog::models
