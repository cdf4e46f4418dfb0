#pragma once
// Field declarations for plain records that are filled from posted forms and checked by rules.
//
// A record declares each of its fields once:
//
//   struct TagForm {
//     std::int64_t ID = 0;
//     std::string Tag, URL;
//     static std::span<const record::Field<TagForm>> Fields() {
//       static const record::Field<TagForm> kFields[] = {
//           {"ID", "", "", &TagForm::ID},
//           {"Tag", "tag", "required,max=255", &TagForm::Tag},
//           {"URL", "url", "required,max=255", &TagForm::URL},
//       };
//       return kFields;
//     }
//   };
//
// and the body decoder (platform/http) and the validator (platform/validate) work on the
// type-erased view that Bind gives: field names, form names, rule texts and pointers into
// one record object. Neither of them has per-form code.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/time/time.h"

namespace platform::record {

// What a field holds, and so how a posted value fills it.
using Target = std::variant<std::string*,                // text
                            bool*,                       // yes/no
                            std::int64_t*,               // integer
                            platform::time::Time*,       // RFC 3339 point in time
                            std::vector<std::string>*>;  // every posted value, in order

template <typename R>
struct Field {
  using Member = std::variant<std::string R::*, bool R::*, std::int64_t R::*,
                              platform::time::Time R::*, std::vector<std::string> R::*>;
  std::string_view name;   // the record's field name, as templates and messages see it
  std::string_view form;   // the posted form name; empty: never filled from a form
  std::string_view rules;  // the validator's rule text, e.g. "required,max=255"; may be empty
  Member member;
};

// One field of one record object.
struct FieldRef {
  std::string_view name;
  std::string_view form;
  std::string_view rules;
  Target target;
};

// The fields of `record`, in declaration order, pointing into `record` (which must outlive
// the result). R provides `static std::span<const Field<R>> Fields()`.
template <typename R>
std::vector<FieldRef> Bind(R& record) {
  std::vector<FieldRef> out;
  for (const Field<R>& f : R::Fields()) {
    Target target = std::visit([&](auto member) -> Target { return &(record.*member); }, f.member);
    out.push_back(FieldRef{f.name, f.form, f.rules, target});
  }
  return out;
}

// The name of the record type as messages use it ("ArticleForm"); R provides
// `static constexpr std::string_view kName`.
template <typename R>
constexpr std::string_view NameOf() {
  return R::kName;
}

}  // namespace platform::record
