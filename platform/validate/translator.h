#pragma once
// Message texts for one locale, and a set of translators with a fallback.
//
// A Translator holds plain texts by key ("{0} обязательное поле") and cardinal texts by key
// and plural class ("{0} символов" for many). Placeholders {0}, {1}, ... are replaced by the
// parameters given at translation time. A Translator is a handle: copies share one set of
// texts, so texts added through any copy are seen by all. It has no lock: texts are added on
// one thread, after which reading it (T, C, FmtNumber) is safe from any number of threads.

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error/error.h"
#include "platform/validate/locale.h"

namespace platform::validate {

class Translator {
 public:
  explicit Translator(Locale locale);

  const Locale& locale() const { return data_->locale; }

  // Registers `text` under `key`. Without `override`, a key that already has a text is an
  // error and the old text stays.
  platform::error::Status Add(std::string_view key, std::string_view text, bool override);

  // Registers the cardinal form `text` of `key` for plural class `cls`. Errors: `cls` is not
  // a class of this locale's cardinal rule, `text` lacks the number placeholder "{0}", or
  // the form exists already and `override` is false.
  platform::error::Status AddCardinal(std::string_view key, std::string_view text, PluralClass cls,
                                      bool override);

  // The text of `key` with {i} replaced by params[i]. Errors: no such key, or a placeholder
  // with no parameter.
  platform::error::Result<std::string> T(std::string_view key,
                                         std::span<const std::string> params) const;

  // The cardinal form of `key` that this locale's plural rule picks for `n`, with {0}
  // replaced by `n` written in this locale's number format. Errors: no such key, or no form
  // for the class the rule picks.
  platform::error::Result<std::string> C(std::string_view key, const Decimal& n) const;

  // `n` in this locale's number format.
  std::string FmtNumber(const Decimal& n) const { return data_->locale.FormatNumber(n); }

 private:
  struct Data {
    Locale locale;
    std::map<std::string, std::string, std::less<>> texts;
    std::map<std::pair<std::string, PluralClass>, std::string, std::less<>> cardinals;
  };
  std::shared_ptr<Data> data_;
};

// Replaces every {i} in `text` by params[i]; other braces are kept. Errors: a placeholder
// whose index has no parameter.
platform::error::Result<std::string> FillPlaceholders(std::string_view text,
                                                      std::span<const std::string> params);

// Translators for several locales, one of which is the fallback.
class TranslatorSet {
 public:
  // `fallback` is always a member; `others` are added beside it (a repeated name keeps the
  // first locale of that name).
  explicit TranslatorSet(Locale fallback, std::vector<Locale> others = {});

  // The translator for the locale named exactly `name`, if the set has one.
  std::optional<Translator> Get(std::string_view name) const;
  // The fallback locale's translator.
  Translator Fallback() const { return fallback_; }

 private:
  Translator fallback_;
  std::vector<Translator> members_;
};

}  // namespace platform::validate
