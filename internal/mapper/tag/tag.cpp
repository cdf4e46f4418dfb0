/*
 * Copies or moves tags into view records and turns the tag form into a stored tag.
 */
#include "internal/mapper/tag/tag.h"

namespace blog::mapper::tag {

std::vector<dto::TagDTO> ConvertTagModelsToDTO(std::span<const models::Tag> tags) {
  std::vector<dto::TagDTO> out;
  out.reserve(tags.size());
  // TagDTO takes URL before Tag, the reverse of models::Tag; both are strings, so a swap would
  // still compile.
  for (const auto& t : tags) out.push_back(dto::TagDTO{t.ID, t.URL, t.Tag});
  return out;
}

std::vector<dto::TagDTO> ConvertTagModelsToDTO(std::vector<models::Tag>&& tags) {
  std::vector<dto::TagDTO> out;
  out.reserve(tags.size());
  for (auto& t : tags) out.push_back(dto::TagDTO{t.ID, std::move(t.URL), std::move(t.Tag)});
  return out;
}

models::Tag ConvertTagFormToModel(const models::TagForm& form) {
  return models::Tag{form.ID, form.Tag, form.URL};
}

}  // namespace blog::mapper::tag
