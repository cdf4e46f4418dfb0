#pragma once
// Base64 (standard alphabet, with padding) for the AUTH exchange of the SMTP client.

#include <optional>
#include <string>
#include <string_view>

namespace platform::smtp {

std::string Base64Encode(std::string_view bytes);

// nullopt when `text` is not valid padded Base64.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace platform::smtp
