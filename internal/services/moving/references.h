#pragma once
// The pictures and files a body names, found in its text so that they can be replaced by the
// addresses the import stored them under, and local files found for them inside one folder.
//
// Pure apart from the file system look-ups of the finders; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/models/article_source.h"
#include "internal/services/moving/entry.h"

namespace blog::services::moving {

struct Reference {
  std::size_t Begin = 0;  // the target's bytes in the text
  std::size_t End = 0;
  std::string Target;    // as written (HTML character references not decoded)
  bool Picture = false;  // shown as a picture (src, ![...]), not only linked (href, [...])
};

// The references of a body in its format: in HTML every quoted src and href attribute; in
// Markdown every ![text](target) and [text](target), and the src and href of raw HTML in it.
// In text order, none overlapping.
std::vector<Reference> FindReferences(const models::Source& body);

// `text` with each reference's target replaced by its address (`addresses[i]` for
// `references[i]`; an empty address leaves that one as it is). The srcset and sizes
// attributes of an <img> whose src was replaced are removed: they name the other site's
// copies of the picture.
std::string ReplaceReferences(std::string_view text, const std::vector<Reference>& references,
                              const std::vector<std::string>& addresses);

// `text` with every "%XX" escape (two hex digits) replaced by its byte; any other '%' is
// kept as it is.
std::string PercentDecoded(std::string_view text);

// The file `relative` names under `base` (percent-decoded), when it is a regular file that,
// every link followed, lies inside `root`; else nothing. `base` is `root` or a folder in it.
std::optional<std::string> FileInside(const std::string& root, const std::string& base,
                                      std::string_view relative);

// WordPress: a reference whose path has "/wp-content/uploads/" names the file after it in
// `uploads` (a copy of the site's wp-content/uploads).
FindPicture UploadsFinder(std::string uploads);

// A folder of Markdown files: a reference without a scheme names a file relative to the
// folder of the file that holds it (`base`), or, beginning with "/", to the folder `root`
// itself (a static site's root).
FindPicture FolderFinder(std::string root, std::string base);

}  // namespace blog::services::moving
