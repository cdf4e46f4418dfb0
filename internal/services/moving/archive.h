#pragma once
// The export archive (docs/export.md) and its restore.
//
// An export is one tar.gz: "blog.json" first (every tag, every article with its source and
// format, its tag links, its revisions and its origins, and every picture's facts, in the
// order of their ids or hashes, one record a line), then each picture's bytes as
// "media/<hash>.<extension>". Everything is read in one snapshot, and the same blog always
// gives the same bytes: export, restore into an empty database, export again, and the two
// archives are identical.
//
// A restore writes an archive back into a blog that has no articles, tags or pictures, ids
// and times as they were, in one transaction: an archive that is not one of ours, a record
// that does not fit, a picture that is missing or whose bytes are not the picture named
// changes nothing. Once committed, the running instances empty their caches.
//
// Any thread; the context's caller waits.

#include <cstdint>
#include <string>

#include "internal/interfaces/service_provider.h"
#include "internal/services/moving/entry.h"
#include "internal/services/moving/import.h"
#include "platform/async/context.h"
#include "platform/error/error.h"
#include "platform/tar/tar.h"

namespace blog::services::moving {

struct ExportSummary {
  std::int64_t Articles = 0;
  std::int64_t Tags = 0;
  std::int64_t Pictures = 0;
};

// Writes the whole blog into `out` and finishes it. `progress` counts the pictures written.
// Errors: the database's, the archive's (a full disk, the writer's bound).
platform::error::Result<ExportSummary> Export(const interfaces::ServiceProvider& provider,
                                              const platform::async::Context& ctx,
                                              platform::tar::Writer& out, const Progress& progress);

// Bounds of what a restore reads: blog.json, and each picture.
inline constexpr std::size_t kMostBlogJSON = 512 << 20;
inline constexpr std::size_t kMostArchivedPicture = 64 << 20;

// Restores the archive `in` (Summary: Created articles, TagsCreated, PicturesStored).
// `progress` counts the articles written. Errors (nothing changed): "the blog is not empty
// (N articles, tags and pictures): an archive is restored into an empty database", "not an
// export of this blog: ...", "blog.json: ..." (its article or tag named), the archive's and
// the database's.
platform::error::Result<Summary> RestoreArchive(const interfaces::ServiceProvider& provider,
                                                const platform::async::Context& ctx,
                                                platform::tar::Reader& in,
                                                const ImportOptions& options,
                                                const Progress& progress);

}  // namespace blog::services::moving
