#pragma once
// Small ASCII text helpers shared by the middleware. Pure; any thread.

#include <string_view>

namespace platform::middleware {

// Equal ignoring ASCII letter case.
bool EqualFold(std::string_view a, std::string_view b);

// `text` without leading and trailing blanks, tabs, CR and LF.
std::string_view TrimSpace(std::string_view text);

}  // namespace platform::middleware
