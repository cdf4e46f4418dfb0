#pragma once
// The covers of pages (internal/interfaces/covers.h) over the media library and repository:
// what Prepare finds is kept per address, tagged with the page cache's generation, in one map
// under a readers-writer lock, at most kMostKnown addresses (past that the map starts again
// empty). With `remember` false (the page cache off) every Prepare reads again.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/interfaces/cache.h"
#include "internal/interfaces/covers.h"
#include "internal/interfaces/media_library.h"
#include "internal/interfaces/media_repository.h"
#include "internal/services/media/processing.h"

namespace blog::services::media {

inline constexpr std::size_t kMostKnown = 4096;

// The largest file of the site's own that is made into a share image.
inline constexpr std::size_t kMostCoverFile = 4u << 20;

struct CoversDeps {
  std::shared_ptr<interfaces::MediaLibrary> library;
  std::shared_ptr<interfaces::MediaRepository> repository;
  std::shared_ptr<const interfaces::Cache> cache;
  std::shared_ptr<Processor> processor;
  std::string web_root;  // where the site's own files lie (paths/paths.h)
  bool remember = true;
};

std::shared_ptr<interfaces::Covers> InitCovers(CoversDeps deps);

// The path, relative to the web directory, of the file of the site's own that `address`
// names ("/img/a.svg?v=2" gives "img/a.svg"), or nothing for any other address: another
// site's ("//host/...", "https://..."), an upload's ("/media/..."), or one that could leave
// the directory or mean something else to the file system ("..", ".", a backslash, a "%"
// escape, a NUL, an empty segment). Pure.
std::optional<std::string> SiteFile(std::string_view address);

}  // namespace blog::services::media
