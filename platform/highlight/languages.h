#pragma once
// The languages that code can be highlighted in: the names writers put after ``` and
// source-highlight's name for each (a key of its lang.map).
//
// Pure; any thread.

#include <optional>
#include <string_view>

namespace platform::highlight {

// source-highlight's --src-lang value for a language name as a writer gives it ("cpp",
// "C++", "golang", "py", "shell", "js", "json", "rs", "diff", ...; letter case ignored), or
// nothing for a name outside the fixed list. The value is one of the list's own literals.
std::optional<std::string_view> SourceLanguage(std::string_view name);

}  // namespace platform::highlight
