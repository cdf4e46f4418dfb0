#pragma once
// The blog's fixed texts: the title every public page and the error page carry under
// "headTitle", and the domain name used in the metrics page title and the error-mail subject.

#include <string_view>

namespace blog::services::handler {

inline constexpr std::string_view kSiteTitle = "Кворвейл — заметки программиста";
inline constexpr std::string_view kSiteDomain = "quorvale.ru";

}  // namespace blog::services::handler
