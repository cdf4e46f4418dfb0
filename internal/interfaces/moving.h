#pragma once
// Moving content in and out from the administration page (the commands of the server binary
// do the same in the foreground): each call runs on the service's own worker thread, one at a
// time per instance, never on the caller's, which waits (a request's coroutine suspends).
//
// Any thread. Errors: ErrUnavailable() (outcomes.h), wrapped, when another import or export
// of this instance is running (worth a retry later: 503); ErrCancelled() when the caller went
// away; "moving: no result within N s"; and those of services/moving (a malformed file, the
// database's).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/models/import.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::interfaces {

// A file the browser sent from a chosen folder: its path in the folder, and its bytes.
struct SentFile {
  std::string Path;
  std::string_view Bytes;
};

class Moving {
 public:
  virtual ~Moving() = default;

  // A WordPress export sent whole (pictures stay where they are).
  virtual platform::error::Result<models::ImportSummary> ImportWordPress(
      const platform::async::Context& ctx, std::string_view file,
      const models::ImportOptions& options) const = 0;
  // A folder of Markdown files and their pictures, as the browser sent them.
  virtual platform::error::Result<models::ImportSummary> ImportMarkdown(
      const platform::async::Context& ctx, const std::vector<SentFile>& files,
      const models::ImportOptions& options) const = 0;
  // An export archive, into an empty blog.
  virtual platform::error::Result<models::ImportSummary> RestoreArchive(
      const platform::async::Context& ctx, std::string_view archive,
      const models::ImportOptions& options) const = 0;
  // The export archive's bytes, when it is at most `limit` bytes (else the writer's "archive:
  // larger than ..." error: the command makes larger ones).
  virtual platform::error::Result<std::string> Export(const platform::async::Context& ctx,
                                                      std::size_t limit) const = 0;
};

}  // namespace blog::interfaces
