#pragma once
// Text a reader typed into a query parameter, made fit for a statement.

#include <string>
#include <string_view>

#include "platform/http/ctx.h"

namespace blog::services::handler {

// The first value of the query parameter `name` (percent-decoded), with bytes that are not
// UTF-8 replaced and control characters dropped (the database would refuse them), and without
// leading and trailing blanks. Empty when the request has none. Any thread.
std::string QueryText(const platform::http::Ctx& ctx, std::string_view name);

}  // namespace blog::services::handler
