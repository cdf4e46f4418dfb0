#pragma once
// The view record of a tag. Fields() names every field for code that reads records by name.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/record/fields.h"

namespace blog::dto {

struct TagDTO {
  std::int64_t ID = 0;
  std::string URL;
  std::string Tag;

  static constexpr std::string_view kName = "TagDTO";

  static std::span<const platform::record::Field<TagDTO>> Fields() {
    using F = platform::record::Field<TagDTO>;
    static const F kFields[] = {
        {"ID", "", "", &TagDTO::ID},
        {"URL", "", "", &TagDTO::URL},
        {"Tag", "", "", &TagDTO::Tag},
    };
    return kFields;
  }
};

}  // namespace blog::dto
