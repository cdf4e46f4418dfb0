#pragma once
// A middleware that serves files from a folder, meant to be installed before every other
// handler. GET and HEAD only. A found file is sent and the request ends; a directory sends its
// "index.html"; no listings, ranges or compression. Contents are cached in memory for
// `cache_lifetime`; "Content-Type" comes from the file extension; "Last-Modified" is sent and
// a request whose "If-Modified-Since" is not older than the file gets 304.
// When nothing is found the response is reset (Ctx::ResetResponse) and the request goes on.
//
// The lookup never leaves the root: the path is percent-decoded once; NUL bytes, ".." segments
// and backslashes are refused (falls through as not found); a file whose real path (symbolic
// links resolved) lies outside the root's real path is refused too.

#include <chrono>
#include <functional>
#include <string>

#include "platform/http/handler.h"

namespace platform::http {

struct StaticConfig {
  std::string root;  // the folder, relative to the working directory or absolute
  std::chrono::milliseconds cache_lifetime{10'000};
  // The clock that ages cache entries; null: std::chrono::steady_clock. For tests.
  std::function<std::chrono::steady_clock::time_point()> now;
};

// The middleware. Its cache is shared by every I/O thread (guarded by a lock never held
// across a suspension) and lives as long as the returned handler.
Handler Static(StaticConfig config);

// The "Content-Type" for a file name by its extension ("application/octet-stream" when unknown).
std::string_view ContentTypeFor(std::string_view file_name);

}  // namespace platform::http
