#include "platform/validate/validator.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "platform/validate/uri.h"
#include "platform/validate/utf8.h"

namespace platform::validate {
namespace {

using platform::error::Fail;
using platform::error::Quote;
using platform::record::FieldRef;

struct Rule {
  std::string_view name;
  std::string_view param;
  // The bound of "max", parsed for the field's kind: unsigned for texts and lists.
  std::uint64_t max_count = 0;
  std::int64_t max_integer = 0;
};

struct FieldRules {
  const FieldRef* field;
  Kind kind;
  std::vector<Rule> rules;
};

Kind KindOf(const platform::record::Target& target) {
  struct Visitor {
    Kind operator()(std::string*) const { return Kind::kText; }
    Kind operator()(bool*) const { return Kind::kFlag; }
    Kind operator()(std::int64_t*) const { return Kind::kInteger; }
    Kind operator()(platform::time::Time*) const { return Kind::kTime; }
    Kind operator()(std::vector<std::string>*) const { return Kind::kList; }
  };
  return std::visit(Visitor{}, target);
}

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::kText:
      return "text";
    case Kind::kFlag:
      return "flag";
    case Kind::kInteger:
      return "integer";
    case Kind::kTime:
      return "point in time";
    case Kind::kList:
      return "list";
  }
  return "value";
}

template <typename T>
std::optional<T> ParseInteger(std::string_view s) {
  T value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || s[0] == '+') {
    return std::nullopt;
  }
  return value;
}

// Parses one rule of a field's rule text and checks that it applies to the field's kind.
platform::error::Result<Rule> ParseRule(std::string_view item, Kind kind) {
  Rule rule;
  const auto eq = item.find('=');
  const bool has_param = eq != std::string_view::npos;
  rule.name = item.substr(0, eq);
  if (has_param) rule.param = item.substr(eq + 1);
  if (rule.name == "required" || rule.name == "uri") {
    if (has_param) return Fail("rule " + Quote(rule.name) + " takes no parameter");
    if (rule.name == "uri" && kind != Kind::kText) {
      return Fail("rule \"uri\" does not apply to a " + std::string(KindName(kind)));
    }
    return rule;
  }
  if (rule.name == "max") {
    if (kind == Kind::kText || kind == Kind::kList) {
      auto n = ParseInteger<std::uint64_t>(rule.param);
      if (!n) return Fail("rule \"max\" needs a count, not " + Quote(rule.param));
      rule.max_count = *n;
      return rule;
    }
    if (kind == Kind::kInteger) {
      auto n = ParseInteger<std::int64_t>(rule.param);
      if (!n) return Fail("rule \"max\" needs an integer, not " + Quote(rule.param));
      rule.max_integer = *n;
      return rule;
    }
    return Fail("rule \"max\" does not apply to a " + std::string(KindName(kind)));
  }
  return Fail("unknown rule " + Quote(rule.name));
}

platform::error::Result<std::vector<Rule>> ParseRules(std::string_view text, Kind kind) {
  std::vector<Rule> rules;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const auto comma = std::min(text.find(',', pos), text.size());
    const std::string_view item = text.substr(pos, comma - pos);
    if (item.empty()) return Fail(std::string("empty rule"));
    auto rule = ParseRule(item, kind);
    if (!rule) return Fail(rule.error());
    rules.push_back(*rule);
    pos = comma + 1;
  }
  return rules;
}

// True when the field's value satisfies the rule.
bool Holds(const Rule& rule, const platform::record::Target& target) {
  if (rule.name == "required") {
    struct Visitor {
      bool operator()(std::string* v) const { return !v->empty(); }
      bool operator()(bool* v) const { return *v; }
      bool operator()(std::int64_t* v) const { return *v != 0; }
      bool operator()(platform::time::Time* v) const { return !v->IsZero(); }
      bool operator()(std::vector<std::string>* v) const { return !v->empty(); }
    };
    return std::visit(Visitor{}, target);
  }
  if (rule.name == "uri") return IsURI(*std::get<std::string*>(target));
  // "max"; ParseRule has refused it for every other kind.
  if (auto* s = std::get_if<std::string*>(&target)) {
    return CountCodePoints(**s) <= rule.max_count;
  }
  if (auto* l = std::get_if<std::vector<std::string>*>(&target)) {
    return (*l)->size() <= rule.max_count;
  }
  return *std::get<std::int64_t*>(target) <= rule.max_integer;
}

}  // namespace

std::string FieldError::Error() const {
  std::string out = "field " + Key() + " failed the rule " + Quote(rule_);
  if (!param_.empty()) out += " with parameter " + Quote(param_);
  return out;
}

std::string FieldError::Translate(const Translator& translator) const {
  if (!registry_) return Error();
  auto it = registry_->find(std::make_pair(translator.locale().name, rule_));
  if (it == registry_->end()) return Error();
  auto message = it->second(translator, *this);
  return message ? *message : Error();
}

Validator::Validator()
    : registry_(std::make_shared<detail::Registry>()),
      display_name_([](std::string_view name) { return std::string(name); }) {}

platform::error::Status Validator::RegisterTranslation(std::string_view rule,
                                                       Translator& translator,
                                                       const RegisterFunc& register_texts,
                                                       TranslationFunc translate) {
  if (auto st = register_texts(translator); !st) return st;
  (*registry_)[std::make_pair(translator.locale().name, std::string(rule))] = std::move(translate);
  return {};
}

platform::error::Result<FieldErrors> Validator::Check(std::string_view record_name,
                                                      std::span<const FieldRef> fields) const {
  // Every rule text is read first, so a malformed one is reported whatever the values are.
  std::vector<FieldRules> checks;
  for (const FieldRef& f : fields) {
    if (f.rules.empty()) continue;
    const Kind kind = KindOf(f.target);
    auto rules = ParseRules(f.rules, kind);
    if (!rules) {
      return Fail("field " + std::string(record_name) + "." + std::string(f.name) + ", rules " +
                  Quote(f.rules) + ": " + rules.error().Text());
    }
    checks.push_back(FieldRules{&f, kind, std::move(*rules)});
  }
  FieldErrors failures;
  for (const FieldRules& c : checks) {
    for (const Rule& rule : c.rules) {
      if (Holds(rule, c.field->target)) continue;
      FieldError e;
      e.record_ = std::string(record_name);
      e.name_ = std::string(c.field->name);
      e.display_ = display_name_(c.field->name);
      e.rule_ = std::string(rule.name);
      e.param_ = std::string(rule.param);
      e.kind_ = c.kind;
      e.registry_ = registry_;
      failures.push_back(std::move(e));
      break;  // only the first failing rule of a field is reported
    }
  }
  return failures;
}

}  // namespace platform::validate
