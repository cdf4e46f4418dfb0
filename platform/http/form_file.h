#pragma once
// Files sent in a multipart/form-data body (an <input type="file"> of a posted form).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/http/ctx.h"

namespace platform::http {

// One sent file. `content` views the request body: valid while the handler runs.
struct FormFile {
  std::string filename;      // as the client named it; never to be trusted as a path or type
  std::string content_type;  // the part's Content-Type as sent (a claim, not a fact); may be empty
  std::string_view content;  // the file's bytes
};

// The first part of the request body whose form name is `name` (letter case ignored) and that
// carries a file name (an empty one too, which browsers send for a file field left empty).
// Nothing when the body is not multipart/form-data or has no such part. Error: a multipart
// body that does not follow its boundary ("malformed multipart body: ..."), without a code.
// Any thread that owns `ctx`.
platform::error::Result<std::optional<FormFile>> FormFileOf(const Ctx& ctx, std::string_view name);

// Every part whose form name is `name` and that carries a file name, in the body's order (an
// <input type="file" multiple> or one that chooses a folder; browsers send a folder's files
// with their paths in it as their names). Empty when the body is not multipart/form-data.
// Errors as FormFileOf's.
platform::error::Result<std::vector<FormFile>> FormFilesOf(const Ctx& ctx, std::string_view name);

}  // namespace platform::http
