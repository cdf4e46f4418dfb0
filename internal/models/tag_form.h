#pragma once
// The tag editor's form, with its field declarations for the body decoder and the validator.
// ID is never filled from a posted form.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/record/fields.h"

namespace blog::models {

struct TagForm {
  std::int64_t ID = 0;
  std::string Tag;
  std::string URL;

  static constexpr std::string_view kName = "TagForm";

  static std::span<const platform::record::Field<TagForm>> Fields() {
    using F = platform::record::Field<TagForm>;
    static const F kFields[] = {
        {"ID", "", "", &TagForm::ID},
        {"Tag", "tag", "required,max=255", &TagForm::Tag},
        {"URL", "url", "required,max=255", &TagForm::URL},
    };
    return kFields;
  }
};

}  // namespace blog::models
