#include "internal/services/editor/publication.h"

namespace blog::services::editor {

platform::error::Status OnFirstPublication(const interfaces::ServiceProvider& /*provider*/,
                                           const platform::async::Context& /*in*/,
                                           std::span<const std::int64_t> /*article_ids*/) {
  return {};
}

}  // namespace blog::services::editor
