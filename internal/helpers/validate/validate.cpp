/*
 * Folds the failures into a map sorted by field path.
 */
#include "internal/helpers/validate/validate.h"

#include "platform/validate/utf8.h"

namespace blog::helpers::validate {

Messages FormatValidateErrors(const ::platform::validate::FieldErrors& errors,
                              const ::platform::validate::Translator& trans) {
  Messages out;
  for (const auto& e : errors) {
    // Assigning through operator[] lets a later failure with the same key replace the earlier
    // message.
    out[e.Key()] = ::platform::validate::UpperFirst(e.Translate(trans));
  }
  return out;
}

}  // namespace blog::helpers::validate
