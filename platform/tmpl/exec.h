#pragma once
// Runs compiled templates. Internal to platform/tmpl.

#include <string>

#include "platform/error/error.h"
#include "platform/tmpl/program.h"

namespace platform::tmpl::detail {

// Runs `program` with `data` as dot and "$", appending to `out`. `page` is what {{embed}}
// renders (null outside a layout render). Reads only shared, immutable state.
platform::error::Status Execute(std::string& out, const Compiled& program, const Value& data,
                                const Compiled* page);

}  // namespace platform::tmpl::detail
