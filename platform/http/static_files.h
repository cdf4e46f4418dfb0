#pragma once
// A middleware that serves files from a folder, meant to be installed before every other
// handler. GET and HEAD only. A found file is sent and the request ends; a directory sends its
// "index.html"; no listings, ranges or compression. Contents are cached in memory for
// `cache_lifetime`; "Content-Type" comes from the file extension. Validators: "ETag" (a hash
// of the contents) and "Last-Modified"; a request whose "If-None-Match" names the tag gets 304,
// and so does one without "If-None-Match" whose "If-Modified-Since" is not older than the file.
// "Cache-Control": `versioned_cache_control` when the query has the parameter
// `version_param` (an address that changes with the file, so it may be kept for good),
// `cache_control` otherwise; either empty sends none.
// When nothing is found the response is reset (Ctx::ResetResponse) and the request goes on.
// A file sent is reported under the route "static" (Served::route).
//
// The lookup never leaves the root: the path is percent-decoded once; NUL bytes, ".." segments
// and backslashes are refused (falls through as not found); a file whose real path (symbolic
// links resolved) lies outside the root's real path is refused too.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/handler.h"

namespace platform::http {

struct StaticConfig {
  std::string root;  // the folder, relative to the working directory or absolute
  std::chrono::milliseconds cache_lifetime{10'000};
  std::string version_param = "v";
  std::string versioned_cache_control = "public, max-age=31536000, immutable";
  std::string cache_control = "no-cache";
  // The clock that ages cache entries; null: std::chrono::steady_clock. For tests.
  std::function<std::chrono::steady_clock::time_point()> now;
};

// The middleware. Its cache is shared by every I/O thread (guarded by a lock never held
// across a suspension) and lives as long as the returned handler.
Handler Static(StaticConfig config);

// The size in bytes of the file the middleware would find for the request path `path` under
// `root`, by the same rules (percent-decoded once; no NUL, backslash or ".." segment; a
// regular file whose real path lies under the root's; a directory's "index.html"); nullopt
// when it would find none. Asks the file system (stat, realpath) every time, without the
// middleware's cache: for work that is itself cached, not for every request.
std::optional<std::uint64_t> StaticFileSize(const std::string& root, std::string_view path);

// The "Content-Type" for a file name by its extension ("application/octet-stream" when unknown).
std::string_view ContentTypeFor(std::string_view file_name);

}  // namespace platform::http
