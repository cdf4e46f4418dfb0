#pragma once
// Turns the validator's failures on a form record into the Russian messages that the edit
// templates show beside the fields.

#include <map>
#include <string>

#include "internal/helpers/trans/trans.h"
#include "platform/error/error.h"
#include "platform/validate/translator.h"
#include "platform/validate/validator.h"

namespace blog::helpers::validate {

// Messages by field path: the record name, a dot and the field's own name
// ("ArticleForm.Title" -> "Название обязательное поле").
using Messages = std::map<std::string, std::string>;

// One message per failure, translated with `trans`, its first letter upper-cased, under the
// failure's field path. No failures give an empty map. Never fails.
Messages FormatValidateErrors(const ::platform::validate::FieldErrors& errors,
                              const ::platform::validate::Translator& trans);

// Checks one form record the way an editor does on each request: a new validator with the
// Russian translator, the record's declared rules, then FormatValidateErrors. Gives the
// messages (empty when the form is valid), or the error of preparing the translator or of a
// malformed rule text. R declares `kName` and `Fields()` (platform/record). Any thread; the
// objects it makes are its own.
template <typename R>
::platform::error::Result<Messages> ValidateForm(const R& form) {
  ::platform::validate::Validator v;
  auto trans = blog::helpers::trans::GetDefaultTranslator(v);
  if (!trans) return ::platform::error::Fail(trans.error());
  auto failures = v.Struct(form);
  if (!failures) return ::platform::error::Fail(failures.error());
  return FormatValidateErrors(*failures, *trans);
}

}  // namespace blog::helpers::validate
