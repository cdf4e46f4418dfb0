/*
 * Registers Russian messages for the "required", "uri" and "max" rules. Each registration pairs a
 * function that adds texts to the translator with one that later builds the message from a field
 * error. The two halves meet only through key strings, so a key changed in one must be changed in
 * the other.
 */
#include "platform/validate/ru.h"

#include <initializer_list>
#include <string>

namespace platform::validate::ru {
namespace {

using platform::error::Result;
using platform::error::Status;

struct Cardinal {
  PluralClass cls;
  const char* text;
};

// Stops at the first form that fails and returns its status, leaving the later forms unadded.
Status AddCardinals(Translator& t, std::string_view key, std::initializer_list<Cardinal> forms) {
  for (const Cardinal& f : forms) {
    if (auto st = t.AddCardinal(key, f.text, f.cls, false); !st) return st;
  }
  return {};
}

// The rule's parameter arrives as text and is parsed first; a bound that is not a decimal number
// is returned as an error in place of a message.
Result<std::string> TranslateMax(const Translator& t, const FieldError& fe) {
  auto bound = ParseDecimal(fe.Param());
  if (!bound) return platform::error::Fail(bound.error());
  if (fe.kind() == Kind::kText || fe.kind() == Kind::kList) {
    // The message is built in two steps: the counted noun is made first, then placed as {1} in the
    // sentence. Under the Russian rule a bound of 21 takes the kOne form "{0} символ", while 255
    // takes the kMany form "{0} символов".
    auto count = t.C(fe.kind() == Kind::kText ? "max-string-character" : "max-items-item", *bound);
    if (!count) return count;
    const std::string params[] = {std::string(fe.DisplayName()), *count};
    return t.T(fe.kind() == Kind::kText ? "max-string" : "max-items", params);
  }
  // Every kind other than text and list ends here, with the bound written as a bare number and no
  // noun.
  const std::string params[] = {std::string(fe.DisplayName()), t.FmtNumber(*bound)};
  return t.T("max-number", params);
}

// A translation with the display name as its only parameter.
TranslationFunc Simple(std::string key) {
  // The key is moved into the closure because the returned function is used after Simple has
  // ended, when its parameter is gone.
  return [key = std::move(key)](const Translator& t, const FieldError& fe) {
    const std::string params[] = {std::string(fe.DisplayName())};
    return t.T(key, params);
  };
}

}  // namespace

// Registers the rules in turn and returns the first failure, so the rules after it are not
// registered.
Status RegisterDefaultTranslations(Validator& v, Translator& translator) {
  if (auto st = v.RegisterTranslation(
          "required", translator,
          [](Translator& t) { return t.Add("required", "{0} обязательное поле", false); },
          Simple("required"));
      !st) {
    return st;
  }
  if (auto st = v.RegisterTranslation(
          "uri", translator,
          [](Translator& t) { return t.Add("uri", "{0} должен быть URI", false); }, Simple("uri"));
      !st) {
    return st;
  }
  // No text is added under "max" itself; TranslateMax chooses among the "max-" keys added here by
  // the field's kind.
  return v.RegisterTranslation(
      "max", translator,
      [](Translator& t) -> Status {
        if (auto st = t.Add("max-string", "{0} должен содержать максимум {1}", false); !st) {
          return st;
        }
        // RussianCardinal gives kOther only for bounds with fraction digits, such as "2.5", so
        // whole bounds use the first three forms.
        if (auto st = AddCardinals(t, "max-string-character",
                                   {{PluralClass::kOne, "{0} символ"},
                                    {PluralClass::kFew, "{0} символа"},
                                    {PluralClass::kMany, "{0} символов"},
                                    {PluralClass::kOther, "{0} символы"}});
            !st) {
          return st;
        }
        if (auto st = t.Add("max-items", "{0} должен содержать максимум {1}", false); !st) {
          return st;
        }
        if (auto st = AddCardinals(t, "max-items-item",
                                   {{PluralClass::kOne, "{0} элемент"},
                                    {PluralClass::kFew, "{0} элемента"},
                                    {PluralClass::kMany, "{0} элементов"},
                                    {PluralClass::kOther, "{0} элементы"}});
            !st) {
          return st;
        }
        return t.Add("max-number", "{0} должен быть меньше или равен {1}", false);
      },
      &TranslateMax);
}

}  // namespace platform::validate::ru
