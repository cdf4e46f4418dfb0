/*
 * Turns a request body into record fields. FillFromForm takes name and value pairs that are
 * already decoded, FillFromXML builds such pairs from the root's child elements and hands them on,
 * and FillFromJSON walks the members itself because JSON values carry kinds of their own. Posted
 * text for a non-list field ends in AssignText, which checks the encoding and then converts by the
 * field's type. Fields are set in the order of the span, so a failure leaves the earlier ones
 * already changed.
 */
#include "platform/http/body_parser.h"

#include <boost/json.hpp>
#include <charconv>
#include <pugixml.hpp>

#include "platform/http/form.h"
#include "platform/http/handler.h"
#include "platform/http/header_list.h"
#include "platform/time/time.h"
#include "platform/validate/utf8.h"

namespace platform::http::detail {

namespace {

using platform::error::Error;
using platform::error::Fail;
using platform::error::Status;
using platform::record::FieldRef;

// Decoding failures carry no HTTP code: the request was read fine, its content is what the
// application cannot use, so they count as the application's internal errors.
Error BadValue(const FieldRef& field, std::string_view value, std::string_view want) {
  return Error("cannot decode form field " + platform::error::Quote(field.form) + " from " +
               platform::error::Quote(value) + ": " + std::string(want));
}

// A value that is not UTF-8 text cannot be stored as text, and no other kind of field reads
// it either: the client sent another encoding, which is its error (400), not ours.
Status CheckText(const FieldRef& field, std::string_view value) {
  if (platform::validate::ValidUTF8(value)) return {};
  // The cause is wrapped rather than copied into the text, so a caller can still recognise it with
  // platform::error::Is.
  return Fail(platform::error::WithCode(
      platform::error::Wrap("form field " + platform::error::Quote(field.form) + ": %w",
                            platform::http::ErrNotUTF8()),
      400));
}

// Knows a fixed list of words; for others, such as "off" or "yes", it gives nullopt and the caller
// reports an error. Empty text does not get here, since the caller treats it as false first.
std::optional<bool> ParseYesNo(std::string_view v) {
  if (v == "on" || v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") {
    return true;
  }
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") {
    return false;
  }
  return std::nullopt;
}

// Sets a scalar field from posted text; an empty text resets it (except a time field, where
// it is an error).
Status AssignText(const FieldRef& field, std::string_view value) {
  // Checked before the conversion, so bad bytes sent for a number or a time give the 400 of
  // CheckText and not the decoding error without a code.
  if (auto st = CheckText(field, value); !st) return st;
  struct Visitor {
    const FieldRef& field;
    std::string_view value;
    Status operator()(std::string* s) const {
      s->assign(value);
      return {};
    }
    Status operator()(bool* b) const {
      if (value.empty()) {
        *b = false;
        return {};
      }
      auto parsed = ParseYesNo(value);
      if (!parsed) return Fail(BadValue(field, value, "want on, true or false"));
      *b = *parsed;
      return {};
    }
    Status operator()(std::int64_t* n) const {
      if (value.empty()) {
        *n = 0;
        return {};
      }
      // std::from_chars takes a leading minus but no plus, so one plus is cut off first: "+12" is
      // read as 12.
      std::string_view digits = value;
      const bool plus = digits.front() == '+';
      if (plus) digits.remove_prefix(1);
      std::int64_t parsed = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
      // After a cut plus, "+-5" would be read as -5, hence the test for a second sign. A lone "+"
      // leaves no digits, "5a" stops before the end, and a number beyond 64 bits sets ec; the
      // field keeps its value in all these cases.
      if (digits.empty() || (plus && digits.front() == '-') || ec != std::errc() ||
          end != digits.data() + digits.size()) {
        return Fail(BadValue(field, value, "want a decimal integer"));
      }
      *n = parsed;
      return {};
    }
    Status operator()(platform::time::Time* t) const {
      auto parsed = platform::time::ParseRFC3339(value);
      if (!parsed) return Fail(BadValue(field, value, "want an RFC 3339 time"));
      *t = *parsed;
      return {};
    }
    Status operator()(std::vector<std::string>* list) const {
      // Reached for a JSON string sent to a list field, which becomes a list of one; FillFromForm
      // gathers list values itself.
      list->assign(1, std::string(value));
      return {};
    }
  };
  // The visitor needs an overload for each pointer type the target can hold, so a new kind of
  // field does not compile until it is handled here.
  return std::visit(Visitor{field, value}, field.target);
}

bool IsList(const FieldRef& field) {
  return std::holds_alternative<std::vector<std::string>*>(field.target);
}

}  // namespace

Status FillFromForm(std::span<const FieldRef> fields, const NamedValues& values) {
  for (const FieldRef& field : fields) {
    // A field without a form name is closed to clients: whatever they send, it is skipped.
    if (field.form.empty()) continue;
    if (IsList(field)) {
      // Gathered aside and moved in at the end, so a bad text halfway leaves the old list whole.
      std::vector<std::string> collected;
      bool sent = false;
      for (const auto& [name, value] : values) {
        if (EqualFold(name, field.form)) {
          if (auto st = CheckText(field, value); !st) return st;
          collected.push_back(value);
          sent = true;
        }
      }
      if (sent) *std::get<std::vector<std::string>*>(field.target) = std::move(collected);
      continue;
    }
    // Null means the field was not sent, which differs from a sent empty text. Of
    // "title=a&title=b" just "b" is checked and converted.
    const std::string* last = nullptr;
    for (const auto& [name, value] : values) {
      if (EqualFold(name, field.form)) last = &value;
    }
    if (last) {
      if (auto st = AssignText(field, *last); !st) return st;
    }
  }
  return {};
}

Status FillFromJSON(std::span<const FieldRef> fields, std::string_view body) {
  boost::system::error_code ec;
  // Texts that are not UTF-8 are refused field by field, like those of the other bodies.
  boost::json::parse_options options;
  options.allow_invalid_utf8 = true;
  boost::json::value doc = boost::json::parse(body, ec, {}, options);
  if (ec) return Fail(Error("cannot decode JSON body: " + ec.message(), 400));
  if (!doc.is_object()) return Fail(Error("cannot decode JSON body: not an object", 400));
  for (const FieldRef& field : fields) {
    if (field.form.empty()) continue;
    for (const auto& member : doc.as_object()) {
      // The members are walked, not looked up, because names match in any letter case. With both
      // "Title" and "title" present, both are applied in turn and the later one stays.
      if (!EqualFold(member.key(), field.form)) continue;
      const boost::json::value& v = member.value();
      if (v.is_null()) continue;  // null leaves the field as it was
      Status st;
      // An empty array empties the list, unlike null, which keeps it.
      if (IsList(field) && v.is_array()) {
        std::vector<std::string> collected;
        for (const auto& item : v.as_array()) {
          if (!item.is_string()) return Fail(BadValue(field, "", "want a list of strings"));
          if (auto checked = CheckText(field, item.as_string()); !checked) return checked;
          collected.emplace_back(item.as_string());
        }
        *std::get<std::vector<std::string>*>(field.target) = std::move(collected);
      } else if (v.is_string()) {
        // Strings follow the form rules, so "12" sets an integer field to 12 and "" sets it to 0.
        st = AssignText(field, std::string_view(v.as_string()));
      } else if (v.is_bool() && std::holds_alternative<bool*>(field.target)) {
        *std::get<bool*>(field.target) = v.as_bool();
      } else if (v.is_int64() && std::holds_alternative<std::int64_t*>(field.target)) {
        *std::get<std::int64_t*>(field.target) = v.as_int64();
      } else {
        st = Fail(BadValue(field, boost::json::serialize(v), "wrong kind of JSON value"));
      }
      if (!st) return st;
    }
  }
  return {};
}

Status FillFromXML(std::span<const FieldRef> fields, std::string_view body,
                   std::size_t max_fields) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(body.data(), body.size());
  if (!parsed) {
    return Fail(Error(std::string("cannot decode XML body: ") + parsed.description(), 400));
  }
  NamedValues values;
  for (pugi::xml_node child : doc.document_element().children()) {
    if (child.type() != pugi::node_element) continue;
    // Tested before adding, so exactly max_fields elements pass and the next one fails, before any
    // field is touched.
    if (values.size() == max_fields) return Fail(TooManyFields(max_fields));
    values.emplace_back(child.name(), child.text().get());
  }
  return FillFromForm(fields, values);
}

}  // namespace platform::http::detail
