/*
 * Stores message texts by key, and count-dependent texts by key and plural class, then builds
 * finished messages from them. Add and AddCardinal fill the two maps, which T and C later read.
 * Both readers pass the stored text through FillPlaceholders, so a missing key and an unmatched
 * placeholder both come back as error results. TranslatorSet holds one translator per locale name.
 */
#include "platform/validate/translator.h"

#include <algorithm>

namespace platform::validate {

using platform::error::Errorf;
using platform::error::Fail;
using platform::error::Quote;

Translator::Translator(Locale locale) : data_(std::make_shared<Data>()) {
  data_->locale = std::move(locale);
}

// With `override` set, an absent key is simply added; without it, a duplicate fails and the stored
// text stays.
platform::error::Status Translator::Add(std::string_view key, std::string_view text,
                                        bool override) {
  auto it = data_->texts.find(key);
  if (it != data_->texts.end()) {
    if (!override) {
      return Fail(Errorf("translation for key %s already exists", Quote(key)));
    }
    it->second = std::string(text);
    return {};
  }
  data_->texts.emplace(std::string(key), std::string(text));
  return {};
}

platform::error::Status Translator::AddCardinal(std::string_view key, std::string_view text,
                                                PluralClass cls, bool override) {
  const auto& classes = data_->locale.cardinals;
  // C looks up only the class that the locale's rule returns, so a text under a class outside this
  // list would never be used.
  if (std::find(classes.begin(), classes.end(), cls) == classes.end()) {
    return Fail("plural class " + std::string(PluralName(cls)) +
                " is not a cardinal class of locale " + Quote(data_->locale.name));
  }
  // C supplies the formatted number as parameter 0, and without "{0}" it would be missing from the
  // message.
  if (text.find("{0}") == std::string_view::npos) {
    return Fail(Errorf("cardinal text %s has no placeholder {0}", Quote(text)));
  }
  auto id = std::make_pair(std::string(key), cls);
  auto it = data_->cardinals.find(id);
  if (it != data_->cardinals.end()) {
    if (!override) {
      return Fail(Errorf("cardinal translation for key %s already exists",
                         Quote(key) + " (" + std::string(PluralName(cls)) + ")"));
    }
    it->second = std::string(text);
    return {};
  }
  data_->cardinals.emplace(std::move(id), std::string(text));
  return {};
}

platform::error::Result<std::string> Translator::T(std::string_view key,
                                                   std::span<const std::string> params) const {
  auto it = data_->texts.find(key);
  if (it == data_->texts.end()) return Fail(Errorf("no translation for key %s", Quote(key)));
  return FillPlaceholders(it->second, params);
}

platform::error::Result<std::string> Translator::C(std::string_view key, const Decimal& n) const {
  // No other class is tried when this one has no text. Under the Russian rule 21 gives one, 11
  // gives many and "2.50" gives other, so each needs its own entry.
  const PluralClass cls = data_->locale.Cardinal(n);
  auto it = data_->cardinals.find(std::make_pair(std::string(key), cls));
  if (it == data_->cardinals.end()) {
    return Fail(Errorf("no cardinal translation for key %s",
                       Quote(key) + " (" + std::string(PluralName(cls)) + ")"));
  }
  const std::string number[] = {FmtNumber(n)};
  return FillPlaceholders(it->second, number);
}

platform::error::Result<std::string> FillPlaceholders(std::string_view text,
                                                      std::span<const std::string> params) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('{', pos);
    if (open == std::string_view::npos) break;
    std::size_t close = open + 1;
    while (close < text.size() && text[close] >= '0' && text[close] <= '9') ++close;
    // Only "{digits}" is a placeholder; any other brace is literal text. Indexes longer than
    // four digits cannot name a parameter and are refused below like any missing one.
    if (close == open + 1 || close >= text.size() || text[close] != '}') {
      // Only the brace is consumed, so a placeholder right after it still counts: "{{0}" gives "{"
      // and then parameter 0.
      out.append(text.substr(pos, open + 1 - pos));
      pos = open + 1;
      continue;
    }
    const std::string_view digits = text.substr(open + 1, close - open - 1);
    // Starting out of range makes an unconverted index fail the check below; the digit limit also
    // keeps std::stoul from overflowing.
    std::size_t index = params.size();
    if (digits.size() <= 4) index = std::stoul(std::string(digits));
    if (index >= params.size()) {
      return Fail(
          Errorf("placeholder %s has no parameter", Quote(text.substr(open, close + 1 - open))));
    }
    out.append(text.substr(pos, open - pos));
    // Scanning resumes after the placeholder in `text`, so braces inside a parameter are never
    // expanded.
    out.append(params[index]);
    pos = close + 1;
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

TranslatorSet::TranslatorSet(Locale fallback, std::vector<Locale> others)
    : fallback_(std::move(fallback)) {
  // The fallback goes in first, so a later locale of the same name is dropped; among the others,
  // too, the first of a name wins.
  members_.push_back(fallback_);
  for (Locale& l : others) {
    if (!Get(l.name)) members_.emplace_back(std::move(l));
  }
}

// An unknown name gives nullopt, not the fallback.
std::optional<Translator> TranslatorSet::Get(std::string_view name) const {
  for (const Translator& t : members_) {
    if (t.locale().name == name) return t;
  }
  return std::nullopt;
}

}  // namespace platform::validate
