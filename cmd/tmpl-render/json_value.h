#pragma once
// Converts a JSON document into a template value: objects become maps, arrays lists, strings
// texts, integers integers, true/false yes/no values, null null. Other numbers become their
// decimal text.

#include <boost/json/value.hpp>

#include "platform/tmpl/value.h"

namespace tmpl_render {

platform::tmpl::Value FromJSON(const boost::json::value& json);

}  // namespace tmpl_render
