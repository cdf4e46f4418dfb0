/*
 * Builds template values from records by walking each record's own field table. ToValue hands a
 * record to Fields, which visits the member pointers in declaration order and turns each member
 * into a Value through the FieldValue overloads. How strings travel depends on the call: a const
 * record is copied from, an rvalue gives its strings up, and a TextArena takes copies. WithField
 * and WithFields extend a finished record by building a new one.
 */
#include "internal/services/handler/view_values.h"

#include <string>
#include <type_traits>

namespace blog::services::handler {

using platform::tmpl::Entry;
using platform::tmpl::TextArena;
using platform::tmpl::Value;

namespace {

Value FieldValue(const std::string& text) {
  return Value(text);
}
Value FieldValue(std::string&& text) {
  return Value(std::move(text));
}
Value FieldValue(bool flag) {
  return Value(flag);
}
Value FieldValue(std::int64_t id) {
  return Value(id);
}
Value FieldValue(const platform::time::Time& time) {
  return Value(time);
}
Value FieldValue(const std::vector<std::string>& texts) {
  // Texts in a list are copied one by one even from an rvalue record, since this overload takes a
  // const reference.
  std::vector<Value> items(texts.begin(), texts.end());
  return Value::List(std::move(items));
}

// A field's value with its texts copied into `texts`; every other kind as above.
template <typename T>
Value FieldValue(T&& field, TextArena* texts) {
  if constexpr (std::is_same_v<std::remove_cvref_t<T>, std::string>) {
    // Only plain string fields reach the arena; `field` is an lvalue here, so nothing is moved out
    // of the record.
    if (texts != nullptr) return texts->Text(field);
  }
  return FieldValue(std::forward<T>(field));
}

// Every declared field of `record`, in declaration order; from an rvalue record, its texts are
// taken over, or copied into `texts` when given.
template <typename R>
std::vector<Entry> Fields(R&& record, TextArena* texts = nullptr) {
  using Record = std::remove_cvref_t<R>;
  std::vector<Entry> fields;
  fields.reserve(Record::Fields().size());
  for (const auto& field : Record::Fields()) {
    std::visit(
        [&](auto member) {
          // Forwarding the record in every round is fine because each round takes only the
          // selected member. A member type without a matching FieldValue overload fails to
          // compile.
          fields.emplace_back(field.name, FieldValue(std::forward<R>(record).*member, texts));
        },
        field.member);
  }
  return fields;
}

}  // namespace

Value ToValue(const dto::ArticleDTO& article) {
  return Value::Record(Fields(article));
}
Value ToValue(const dto::ArticlePreviewDTO& preview) {
  return Value::Record(Fields(preview));
}
Value ToValue(const dto::TagDTO& tag) {
  return Value::Record(Fields(tag));
}
Value ToValue(dto::ArticleDTO&& article) {
  return Value::Record(Fields(std::move(article)));
}
Value ToValue(dto::ArticlePreviewDTO&& preview) {
  return Value::Record(Fields(std::move(preview)));
}
Value ToValue(dto::TagDTO&& tag) {
  return Value::Record(Fields(std::move(tag)));
}
Value ToValue(const dto::ArticleDTO& article, TextArena& texts) {
  return Value::Record(Fields(article, &texts));
}
Value ToValue(const dto::ArticlePreviewDTO& preview, TextArena& texts) {
  return Value::Record(Fields(preview, &texts));
}
Value ToValue(const dto::TagDTO& tag, TextArena& texts) {
  return Value::Record(Fields(tag, &texts));
}
Value ToValue(const models::TagForm& form) {
  return Value::Record(Fields(form));
}

Value ToValue(const models::ArticleForm& form) {
  std::vector<Entry> fields = Fields(form);
  std::vector<Entry> active;
  active.reserve(form.ActiveTags.size());
  // Ids become text keys: a ticked tag 7 gives the entry "7" with true, and an unticked one stays
  // in with false.
  for (const auto& [id, ticked] : form.ActiveTags) active.emplace_back(std::to_string(id), ticked);
  fields.emplace_back("ActiveTags", Value::Map(std::move(active)));
  return Value::Record(std::move(fields));
}

Value WithField(const Value& record, std::string name, Value value) {
  // Copying the entries leaves `record` as it was; a name it already has is appended again, not
  // replaced.
  std::vector<Entry> fields(record.Entries().begin(), record.Entries().end());
  fields.emplace_back(std::move(name), std::move(value));
  return Value::Record(std::move(fields));
}

Value WithFields(const Value& record, std::initializer_list<Entry> more) {
  std::vector<Entry> fields(record.Entries().begin(), record.Entries().end());
  fields.insert(fields.end(), more.begin(), more.end());
  return Value::Record(std::move(fields));
}

Value ToValue(const std::map<std::string, std::string>& texts) {
  std::vector<Entry> entries;
  entries.reserve(texts.size());
  // A std::map iterates in key order, so the entries come out sorted by key.
  for (const auto& [key, text] : texts) entries.emplace_back(key, text);
  return Value::Map(std::move(entries));
}

}  // namespace blog::services::handler
