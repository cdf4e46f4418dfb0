#pragma once
// Conversions of tags: stored records to view records, the form to a stored record.
// Pure functions: none fails, none changes its input.

#include <span>
#include <vector>

#include "internal/dto/tag_dto.h"
#include "internal/models/tag.h"
#include "internal/models/tag_form.h"

namespace blog::mapper::tag {

// ID, URL and Tag copied, one TagDTO per tag, in input order.
std::vector<dto::TagDTO> ConvertTagModelsToDTO(std::span<const models::Tag> tags);
// The same, taking the texts over from `tags`.
std::vector<dto::TagDTO> ConvertTagModelsToDTO(std::vector<models::Tag>&& tags);
// ID, Tag and URL copied.
models::Tag ConvertTagFormToModel(const models::TagForm& form);

}  // namespace blog::mapper::tag
