#pragma once
// Where the site's own static files lie, relative to the working directory (the server and
// its commands run from cmd/app): served at "/", and read for the share images of covers.

#include <string_view>

namespace blog::paths {

inline constexpr std::string_view kWebDir = "../../web";

}  // namespace blog::paths
