#pragma once
// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT").

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

// The IMF-fixdate text of a UTC time.
std::string FormatHTTPDate(std::time_t t);
// Reads IMF-fixdate text; nullopt for anything else (obsolete formats included).
std::optional<std::time_t> ParseHTTPDate(std::string_view text);

}  // namespace platform::http
