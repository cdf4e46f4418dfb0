#pragma once
// What source-highlight writes (its "html-css" output: a generator comment, <pre><tt>, spans
// with class names) made into the markup our pages use: only the spans and the escaped text,
// each span's class prefixed "hl-", the spans of plain text ("normal") left out.
//
// Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace platform::highlight {

// The program's `output` for `code` as our HTML; nothing when the output holds anything but
// spans and text, its spans do not balance, or its text is not exactly `code`.
std::optional<std::string> FromProgramOutput(std::string_view output, std::string_view code);

}  // namespace platform::highlight
