#pragma once
// The JSON answers of the media pages, for the editor's picture picker and uploads: the
// library, an upload, a refusal, an alternative text. Internal to this module.
//
//   library: [{"url","hash","name","type","size","sizeText","width","height","dimensions",
//              "alt","uploaded","thumb","uses":[{"id","title"}]}, ...] newest first
//   upload:  {"url","hash","type","size","new","width","height","name","alt","thumb"}
//   refusal: {"error"}
//   alt:     {"hash","alt"}

#include <string>
#include <vector>

#include "internal/interfaces/media_library.h"
#include "internal/models/media.h"

namespace blog::services::handler::admin {

// One picture of the library with the texts the page and the picker show.
struct MediaFacts {
  models::MediaEntry entry;
  std::string size_text;   // "3,8 МБ"
  std::string dimensions;  // "3000 × 2000", or empty when not known
  std::string uploaded;    // the date as the pages write it
  std::string thumb;       // the address of a small copy (or of the picture itself)
};

std::string LibraryJSON(const std::vector<MediaFacts>& files);
std::string UploadJSON(const interfaces::StoredMedia& stored);
std::string ErrorJSON(std::string_view message);
std::string AltJSON(std::string_view hash, std::string_view alt);

}  // namespace blog::services::handler::admin
