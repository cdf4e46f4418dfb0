/*
 * Picks the translator from a set holding only the Russian locale, then registers the message
 * texts on the validator and, if that succeeded, the display-name lookup.
 */
#include "internal/helpers/trans/trans.h"

#include <cctype>
#include <string>

#include "platform/validate/locale.h"
#include "platform/validate/ru.h"

namespace blog::helpers::trans {
namespace {

std::string ToLower(std::string_view s) {
  std::string out(s);
  // Without the cast, a byte above 127 could reach std::tolower as a negative value, which is
  // undefined behaviour.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string displayName(std::string_view field) {
  for (const auto& [name, display] : fieldNames) {
    if (name == field) return std::string(display);
  }
  return std::string(field);
}

}  // namespace

platform::error::Result<platform::validate::Translator> GetDefaultTranslator(
    platform::validate::Validator& v) {
  namespace pv = platform::validate;
  pv::Locale ru = pv::Russian();
  // The name must be taken here, before ru is moved into the set.
  const std::string name = ToLower(ru.name);
  const pv::TranslatorSet set(std::move(ru));
  pv::Translator translator = set.Get(name).value_or(set.Fallback());
  if (auto st = pv::ru::RegisterDefaultTranslations(v, translator); !st) {
    return platform::error::Fail(st.error());
  }
  v.RegisterDisplayNameFunc(&displayName);
  return translator;
}

}  // namespace blog::helpers::trans
