#pragma once
// Prepares a validator to speak Russian: the Russian message texts of its rules and the
// Russian display names of the form fields.

#include <array>
#include <string_view>
#include <utility>

#include "platform/error/error.h"
#include "platform/validate/translator.h"
#include "platform/validate/validator.h"

namespace blog::helpers::trans {

// Russian display names by a record field's own name (not its form name). A field that is
// not listed is shown under its own name ("URL", "PreviewText"). Constant; any thread.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> fieldNames = {{
    {"Tag", "Тег"},
    {"Title", "Название"},
    {"Image", "Картинка"},
    {"PublishTime", "Дата публикации"},
    {"Text", "Текст"},
}};

// Makes the Russian translator and registers on `v` the Russian messages of every rule and
// the display names of fieldNames. Gives the translator, or the registration error (then `v`
// may carry part of the registrations and should be dropped). Once this has returned, the
// validator's checks and the translator's texts are only read, from any number of threads
// (the editors make one pair when they are built and share it between requests).
platform::error::Result<platform::validate::Translator> GetDefaultTranslator(
    platform::validate::Validator& v);

}  // namespace blog::helpers::trans
