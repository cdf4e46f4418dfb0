/*
 * Asks the covers service to prepare the images of a page; with no such service, or no images, it
 * succeeds without doing anything.
 */
#include "internal/services/handler/page_covers.h"

#include "internal/interfaces/covers.h"

namespace blog::services::handler {

platform::error::Status PrepareCovers(const interfaces::ServiceProvider& provider,
                                      const platform::async::Context& ctx,
                                      std::span<const std::string> images) {
  const auto& covers = provider.GetCovers();
  if (!covers || images.empty()) return {};
  return covers->Prepare(ctx, images);
}

}  // namespace blog::services::handler
