#pragma once
// Fills record fields from a request body. Private to platform/http; reached through
// Ctx::BodyParser.

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error/error.h"
#include "platform/record/fields.h"

namespace platform::http::detail {

using NamedValues = std::vector<std::pair<std::string, std::string>>;

// Form rules: by form name ignoring letter case; lists take every value in order; other
// fields the last value, empty resets; unsent fields keep their values.
platform::error::Status FillFromForm(std::span<const platform::record::FieldRef> fields,
                                     const NamedValues& values);
// A JSON object's members, matched like form names.
platform::error::Status FillFromJSON(std::span<const platform::record::FieldRef> fields,
                                     std::string_view body);
// The root element's child elements, matched like form names.
platform::error::Status FillFromXML(std::span<const platform::record::FieldRef> fields,
                                    std::string_view body);

}  // namespace platform::http::detail
