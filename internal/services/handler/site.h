#pragma once
// The blog's domain name, used in the metrics page title and the error-mail subject. The
// site's title and the rest of its identity are settings (interfaces::Env).

#include <string_view>

namespace blog::services::handler {

inline constexpr std::string_view kSiteDomain = "quorvale.ru";

}  // namespace blog::services::handler
