#pragma once
// Markdown to HTML: CommonMark with GitHub's extensions, through libcmark-gfm.
//
// Pure; any thread, any number at once.

#include <string>
#include <string_view>

namespace platform::markdown {

// `source` as an HTML fragment: CommonMark with GitHub's tables, strikethrough, autolinks
// (www. and http(s):// addresses), task lists ("- [x]") and footnotes ("[^1]"). Raw HTML in
// the source is kept as it is written (no tag filter: the writer is trusted). A fenced code
// block's first word of its info string names its language: <pre><code
// class="language-WORD">, the code escaped. Bytes that are not UTF-8 come out as U+FFFD, a
// NUL too. Never fails; the time it takes grows with the source's length only.
std::string ToHTML(std::string_view source);

}  // namespace platform::markdown
