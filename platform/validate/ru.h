#pragma once
// The standard Russian message set of the validator's rules.

#include "platform/error/error.h"
#include "platform/validate/translator.h"
#include "platform/validate/validator.h"

namespace platform::validate::ru {

// Registers on `v`, for `translator` (which should carry the Russian locale), the messages
// of every rule; {0} is the field's display name:
//   required          "{0} обязательное поле"
//   uri               "{0} должен быть URI"
//   max on a text     "{0} должен содержать максимум {1}", {1} = "N
//   символ|символа|символов|символы" max on a list     "{0} должен содержать максимум {1}", {1} =
//   "N элемент|элемента|элементов|элементы" max on a number   "{0} должен быть меньше или равен
//   {1}"
// with N the bound in the translator's number format and the form its cardinal plural rule
// picks. Returns the first registration error (a text already present in the translator).
platform::error::Status RegisterDefaultTranslations(Validator& v, Translator& translator);

}  // namespace platform::validate::ru
