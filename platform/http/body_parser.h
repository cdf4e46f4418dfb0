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
// Every value a field takes must be UTF-8 text: otherwise the error has code 400, names the
// field and wraps ErrNotUTF8 (checked here, where every kind of body meets the record).
platform::error::Status FillFromForm(std::span<const platform::record::FieldRef> fields,
                                     const NamedValues& values);
// A JSON object's members, matched like form names; their texts checked as above.
platform::error::Status FillFromJSON(std::span<const platform::record::FieldRef> fields,
                                     std::string_view body);
// The root element's child elements, matched like form names; more than `max_fields` of them
// fail with TooManyFields (code 413).
platform::error::Status FillFromXML(std::span<const platform::record::FieldRef> fields,
                                    std::string_view body, std::size_t max_fields);

}  // namespace platform::http::detail
