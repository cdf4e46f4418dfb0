#pragma once
// The covers of a page made known before it renders (interfaces::Covers): the template
// function `cover` only looks them up. Pages call PrepareCovers once their rows are read.

#include <span>
#include <string>
#include <vector>

#include "internal/interfaces/service_provider.h"
#include "platform/async/context.h"
#include "platform/error/error.h"

namespace blog::services::handler {

// Covers::Prepare for `images` (empty ones are skipped); nothing when the provider has no
// covers. Errors: the database's, unchanged.
platform::error::Status PrepareCovers(const interfaces::ServiceProvider& provider,
                                      const platform::async::Context& ctx,
                                      std::span<const std::string> images);

// The pictures of records that have an `Image` (nullable text), in order, the absent ones
// left out.
template <typename R>
std::vector<std::string> ImagesOf(const std::vector<R>& records) {
  std::vector<std::string> out;
  out.reserve(records.size());
  for (const R& r : records) {
    if (r.Image && !r.Image->empty()) out.push_back(*r.Image);
  }
  return out;
}

}  // namespace blog::services::handler
