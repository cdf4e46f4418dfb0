// The finishing step of the pictures: media/rewrite.h with the facts of the body's pictures.

#include <unordered_map>

#include "internal/services/body/finishing.h"
#include "internal/services/media/rewrite.h"
#include "platform/log/log.h"

namespace blog::services::body {

std::string ShowPictures(std::string html, const Finishing& finishing) {
  if (finishing.media == nullptr) return html;
  const std::vector<std::string> hashes = media::PicturesIn(html);
  if (hashes.empty()) return html;
  std::unordered_map<std::string, const models::PictureFacts*> by_hash;
  if (finishing.known != nullptr) {
    for (const auto& f : *finishing.known) by_hash.emplace(f.Hash, &f);
  }
  std::vector<std::string> unknown;
  for (const auto& hash : hashes) {
    if (!by_hash.contains(hash)) unknown.push_back(hash);
  }
  auto facts = unknown.empty() ? platform::error::Result<std::vector<models::PictureFacts>>()
                               : finishing.media->Facts(finishing.context, unknown);
  if (!facts) {
    // The text is still whole without the copies; the next save, or `media refresh`, adds
    // them.
    platform::log::Print("body: the pictures are left as written: " + facts.error().Text());
    return html;
  }
  for (const auto& f : *facts) by_hash.emplace(f.Hash, &f);
  return media::RewritePictures(
      html, {.facts = [&](std::string_view hash) -> const models::PictureFacts* {
               auto found = by_hash.find(std::string(hash));
               return found == by_hash.end() ? nullptr : found->second;
             },
             .first_may_show = !finishing.under_cover});
}

}  // namespace blog::services::body
