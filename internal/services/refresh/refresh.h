#pragma once
// `media refresh`: brings what is stored up to the current picture processing, once, for a
// blog that had pictures and articles before it (or whose processing changed since).
//
//  1. Every picture stored before the current processing is processed in place, as an upload
//     is: decoded in full, upright, its metadata gone, its copies and share image made; its
//     address stays. A picture that cannot be used is left as it was and reported.
//  2. Every article's text is made again from its source by the save pipeline (so its
//     pictures get their copies) and stored when it changed; the change's time stays.
//  3. Every cover that is a file of the site's own gets its share image.
//  4. Every instance is told that pages changed.
//
// With `dry_run` nothing is written: pictures are only counted, articles are made and
// compared. Callable without a process (a test passes a provider); blocks in the background
// context. Any thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/interfaces/service_provider.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::services::refresh {

struct Options {
  bool dry_run = false;
};

// What a refresh did (or, dry, would do).
struct Report {
  std::int64_t pictures = 0;         // processed (dry: to process)
  std::vector<std::string> refused;  // pictures left as they were: "<hash>: <reason>"
  std::int64_t articles = 0;         // whose text changed (dry: would change)
  std::int64_t unchanged = 0;
  std::int64_t share_images = 0;    // covers of the site's own that were looked at
  std::vector<std::string> failed;  // articles that could not be made: "<url>: <error>"
  bool ok() const { return refused.empty() && failed.empty(); }
};

// Told after each picture and each article: the step ("картинки" or "статьи"), how many are
// done and how many there are.
using Progress = std::function<void(std::string_view step, std::int64_t done, std::int64_t of)>;

// Errors: the database's, when it cannot be read or written at all (a single article or
// picture that fails is reported instead).
platform::error::Result<Report> Refresh(const interfaces::ServiceProvider& provider,
                                        const platform::async::Context& ctx, const Options& options,
                                        const Progress& progress);

}  // namespace blog::services::refresh
