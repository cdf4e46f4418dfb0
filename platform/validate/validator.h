#pragma once
// Checks a record's fields against the rules declared on them (platform/record), and turns
// failures into messages through registered translations.
//
// Rule texts are comma-separated rules, each a name with an optional "=" parameter:
// "required,max=255". The rules:
//   required  text: not empty (blanks pass); point in time: not the zero time; integer: not 0;
//             flag: true; list: not empty
//   max=N     text: at most N Unicode code points; list: at most N values; integer: at most N
//   uri       text only: see IsURI (uri.h)
// The fields are checked in declaration order, the rules of a field in written order; the
// first rule that fails gives the field's only failure. A rule text that names an unknown
// rule, has a malformed parameter or uses a rule on a kind it does not apply to is an error
// of the check itself, reported before any value is looked at.
//
// A Validator is cheap to make. It is set up on one thread (RegisterTranslation,
// RegisterDisplayNameFunc); after that, Check and Struct only read it and may run on any
// number of threads at once, so one validator can serve every request.

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error/error.h"
#include "platform/record/fields.h"
#include "platform/validate/translator.h"

namespace platform::validate {

// The kind of value a field holds.
enum class Kind { kText, kFlag, kInteger, kTime, kList };

class FieldError;

// Registers the texts a translation needs on a translator.
using RegisterFunc = std::function<platform::error::Status(Translator&)>;
// Makes the message of one failure with a translator's texts.
using TranslationFunc =
    std::function<platform::error::Result<std::string>(const Translator&, const FieldError&)>;
// The display name of a record field, from the field's own name.
using DisplayNameFunc = std::function<std::string(std::string_view field_name)>;

namespace detail {
// Translation functions by locale name and rule name. Shared by a validator and the
// failures it produced, so a failure can be translated after the validator is gone.
using Registry = std::map<std::pair<std::string, std::string>, TranslationFunc, std::less<>>;
}  // namespace detail

// One field that failed one rule.
class FieldError {
 public:
  std::string_view Record() const { return record_; }        // "ArticleForm"
  std::string_view Name() const { return name_; }            // the field's own name, "Title"
  std::string Key() const { return record_ + "." + name_; }  // "ArticleForm.Title"
  std::string_view DisplayName() const { return display_; }  // from the display-name function
  std::string_view Rule() const { return rule_; }            // "max"
  std::string_view Param() const { return param_; }          // "255", or empty
  Kind kind() const { return kind_; }

  // A plain English description, for logs and as the message of last resort.
  std::string Error() const;
  // The message made by the translation registered for this rule and the translator's
  // locale; Error() when there is none or it fails.
  std::string Translate(const Translator& translator) const;

 private:
  friend class Validator;
  std::string record_, name_, display_, rule_, param_;
  Kind kind_ = Kind::kText;
  std::shared_ptr<const detail::Registry> registry_;
};

using FieldErrors = std::vector<FieldError>;

class Validator {
 public:
  Validator();

  // Calls `register_texts` on `translator` and, if that succeeds, uses `translate` for
  // failures of `rule` translated with a translator of the same locale (replacing an earlier
  // registration). Returns the error of `register_texts`, with nothing registered.
  platform::error::Status RegisterTranslation(std::string_view rule, Translator& translator,
                                              const RegisterFunc& register_texts,
                                              TranslationFunc translate);

  // Sets how fields are named in messages; by default a field is named by its own name.
  void RegisterDisplayNameFunc(DisplayNameFunc f) { display_name_ = std::move(f); }

  // Checks the fields of one record. Gives the failures in field order (empty when every
  // rule holds), or an error when a rule text is malformed. Only reads the record.
  platform::error::Result<FieldErrors> Check(
      std::string_view record_name, std::span<const platform::record::FieldRef> fields) const;

  // Checks a record whose type declares `kName` and `Fields()` (platform/record).
  template <typename R>
  platform::error::Result<FieldErrors> Struct(const R& record) const {
    // Bind takes a mutable record because the body decoder writes through it; the checks
    // here only read.
    const auto fields = platform::record::Bind(const_cast<R&>(record));
    return Check(platform::record::NameOf<R>(), fields);
  }

 private:
  std::shared_ptr<detail::Registry> registry_;
  DisplayNameFunc display_name_;
};

}  // namespace platform::validate
