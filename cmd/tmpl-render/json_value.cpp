/*
 * Builds the template value bottom up from a parsed JSON tree: arrays and objects convert their
 * children by recursion before wrapping them, so call depth follows the nesting of the input.
 * Element and member order is kept, and an empty array or object gives an empty list or map.
 */
#include "cmd/tmpl-render/json_value.h"

#include <boost/json/serialize.hpp>

namespace tmpl_render {

using platform::tmpl::Value;

Value FromJSON(const boost::json::value& json) {
  switch (json.kind()) {
    case boost::json::kind::null:
      return Value();
    case boost::json::kind::bool_:
      return Value(json.get_bool());
    case boost::json::kind::int64:
      return Value(json.get_int64());
    case boost::json::kind::uint64:
      return Value(static_cast<std::int64_t>(json.get_uint64()));
    case boost::json::kind::double_:
      return Value(boost::json::serialize(json));
    case boost::json::kind::string:
      return Value(std::string_view(json.get_string()));
    case boost::json::kind::array: {
      std::vector<Value> items;
      for (const auto& v : json.get_array()) items.push_back(FromJSON(v));
      return Value::List(std::move(items));
    }
    case boost::json::kind::object: {
      std::vector<platform::tmpl::Entry> entries;
      for (const auto& kv : json.get_object()) {
        entries.emplace_back(std::string(kv.key()), FromJSON(kv.value()));
      }
      return Value::Map(std::move(entries));
    }
  }
  // The switch names every kind, so this return only covers a value outside the enumeration.
  return Value();
}

}  // namespace tmpl_render
