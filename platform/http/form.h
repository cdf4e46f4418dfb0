#pragma once
// Decoding of query strings, form-encoded and multipart bodies, and media types.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error/error.h"

namespace platform::http::detail {

// Percent-decodes once. With `plus_is_space`, '+' becomes ' ' (form encoding).
// std::nullopt for a malformed escape ("%4", "%zz").
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space);

// The error (code 413, "Request Entity Too Large: more than N form fields") of a form with
// more fields than the decoder takes. Each call makes a new error.
platform::error::Error TooManyFields(std::size_t max_fields);

// "a=1&b=&c" appended to `out` as (a,1), (b,""), (c,""), in order. Malformed escapes keep
// their raw text. A text with more than `max_fields` fields appends the first `max_fields`
// and fails with TooManyFields (before decoding the rest, so its cost stays bounded).
platform::error::Status ParseURLEncoded(std::string_view text,
                                        std::vector<std::pair<std::string, std::string>>& out,
                                        std::size_t max_fields);

// The media type of a Content-Type value, lower-cased, without parameters.
std::string MediaType(std::string_view content_type);
// The parameter `name` of a Content-Type value (quotes removed), or empty.
std::string MediaParam(std::string_view content_type, std::string_view name);

// One part of a multipart/form-data body. `content` views the body it was parsed from.
struct MultipartPart {
  std::optional<std::string> name;      // Content-Disposition's "name", if given
  std::optional<std::string> filename;  // Content-Disposition's "filename", if given
  std::string content_type;             // the part's Content-Type as sent, empty when absent
  std::string_view content;
};

// Every part of a multipart/form-data body, in order. Errors: "malformed multipart body:
// <why>" (no code) for a body that does not follow the boundary; TooManyFields when it has
// more than `max_parts` parts, found before the parts after them are read.
platform::error::Status ParseMultipartParts(std::string_view body, std::string_view boundary,
                                            std::vector<MultipartPart>& out, std::size_t max_parts);

// The form fields of a multipart/form-data body appended to `out`, in order. Parts with a
// file name are skipped but counted. Errors as ParseMultipartParts, `max_fields` its bound.
platform::error::Status ParseMultipart(std::string_view body, std::string_view boundary,
                                       std::vector<std::pair<std::string, std::string>>& out,
                                       std::size_t max_fields);

}  // namespace platform::http::detail
