#pragma once
// The scanners that read the inside of a script and of a URL for the context machine, on code
// points as a browser reads them (see charref.h). Internal to platform/tmpl.

#include <string_view>

#include "platform/error/error.h"
#include "platform/tmpl/context.h"

namespace platform::tmpl::detail {

// Reads script text `s` (a <script> body, or an event handler attribute's decoded value) in
// context `c` and returns the context after it: the JavaScript state (expression, string,
// regular expression, comment) and whether a "/" would start a division or a regular
// expression. Fails where that cannot be told; then `failed_at` is the index in `s` where.
platform::error::Result<Context> ScanJS(Context c, std::u32string_view s, std::size_t& failed_at);

// Reads URL text `s` (a URL attribute's decoded value) in context `c` and returns the context
// after it: which part of the URL comes next.
Context ScanURL(Context c, std::u32string_view s);

// Reads the decoded content of a <meta http-equiv="refresh"> ("5; url=/next") in context `c`:
// up to where its URL starts, then as a URL (the context's attribute becomes a URL one).
// Content that is no refresh at all (the browser ignores it) becomes an ordinary value.
Context ScanRefresh(Context c, std::u32string_view s);

}  // namespace platform::tmpl::detail
