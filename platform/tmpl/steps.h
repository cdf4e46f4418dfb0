#pragma once
// The pieces the context machine's steps share: each step reads literal text in one state.
// Internal to platform/tmpl.

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/tmpl/context.h"

namespace platform::tmpl::detail {

// The literal being read, where its output goes, and where a step that failed found the
// fault (a byte offset in `text`, for the line in the error).
struct Literal {
  std::string_view text;
  std::string& out;
  std::size_t failed_at = 0;
};

// One step of the machine: reads `lit.text` from `i` in context `c`, appends what is written
// to `lit.out`, updates `c` and returns where the next step starts (the end of the text when
// the literal is used up), or fails with `lit.failed_at` set.
using Step = platform::error::Result<std::size_t>;

// The body of <title>, <textarea>, <script> or <style>, up to the element's end tag.
Step StepElementBody(Context& c, Literal& lit, std::size_t i);

// The start of the end tag of element `e` ("</script"), in lower case.
std::string_view EndTagOf(Context::Element e);

// The context at the start of an attribute's value, delimited by `delim`.
Context StartValue(Context c, Context::Delim delim);

// Why a character reference may not be cut by an action or a control structure.
inline constexpr std::string_view kRefCut =
    "a character reference cut by an action: what the browser decodes would depend on the "
    "value (end it with \";\" in the template)";

// The offset in `s` after `lines` line breaks from `from` (at most the end of `s`): where a
// scanner's fault lies, given the line breaks it read before it.
inline std::size_t AfterLines(std::string_view s, std::size_t from, std::size_t lines) {
  for (; lines > 0; --lines) {
    const std::size_t nl = s.find('\n', from);
    if (nl == std::string_view::npos) return s.size();
    from = nl + 1;
  }
  return from;
}

// The line breaks in the first `at` code points of `s`.
inline std::size_t LinesBefore(std::u32string_view s, std::size_t at) {
  return static_cast<std::size_t>(std::count(
      s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(at, s.size())), U'\n'));
}

}  // namespace platform::tmpl::detail
