/*
 * Maps the language name a writer gives to the name the highlighting program takes, or to nothing
 * when the name is not in a fixed table. Several spellings can lead to one language. The lookup
 * lowers ASCII letters in a local buffer and then compares whole names, so "C++" becomes "c++" and
 * yields "cpp".
 */
#include "platform/highlight/languages.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform::highlight {

namespace {

// Name as written (lower case) -> source-highlight's language: a key of the lang.map of
// Debian's source-highlight 3.1.9 (its --src-lang takes those keys only: "rs", not "rust").
constexpr std::array<std::pair<std::string_view, std::string_view>, 58> kLanguages = {{
    {"bash", "sh"},
    {"c", "c"},
    {"c#", "csharp"},
    {"c++", "cpp"},
    {"cc", "cpp"},
    {"conf", "conf"},
    {"console", "sh"},
    {"cpp", "cpp"},
    {"cs", "csharp"},
    {"csharp", "csharp"},
    {"css", "css"},
    {"cxx", "cpp"},
    {"d", "d"},
    {"diff", "diff"},
    {"erlang", "erlang"},
    {"go", "go"},
    {"golang", "go"},
    {"h", "c"},
    {"haskell", "haskell"},
    {"hpp", "cpp"},
    {"hs", "haskell"},
    {"html", "html"},
    {"ini", "desktop"},
    {"java", "java"},
    {"javascript", "javascript"},
    {"js", "javascript"},
    {"json", "json"},
    {"jsx", "javascript"},
    {"lisp", "lisp"},
    {"lua", "lua"},
    {"makefile", "makefile"},
    {"mjs", "javascript"},
    {"nginx", "conf"},
    {"node", "javascript"},
    {"ocaml", "caml"},
    {"pascal", "pascal"},
    {"patch", "diff"},
    {"perl", "perl"},
    {"pgsql", "sql"},
    {"php", "php"},
    {"postgresql", "sql"},
    {"properties", "properties"},
    {"proto", "proto"},
    {"py", "python"},
    {"python", "python"},
    {"python3", "python"},
    {"rb", "ruby"},
    {"rs", "rs"},
    {"ruby", "ruby"},
    {"rust", "rs"},
    {"scala", "scala"},
    {"sh", "sh"},
    {"shell", "sh"},
    {"sql", "sql"},
    {"tcl", "tcl"},
    {"xml", "xml"},
    {"zsh", "zsh"},
    {"svg", "xml"},
}};

}  // namespace

std::optional<std::string_view> SourceLanguage(std::string_view name) {
  // The limit is the size of the buffer below: a longer name would be written past its end. The
  // longest names in the table have 10 characters, so none is shut out. A new entry over 16 would
  // never be found.
  if (name.empty() || name.size() > 16) return std::nullopt;
  std::array<char, 16> lower{};
  std::transform(name.begin(), name.end(), lower.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  // Cut to the name's own length, since the zero bytes that fill the rest of the buffer would make
  // every comparison fail.
  const std::string_view key(lower.data(), name.size());
  // A plain scan, so the table's order doesn't matter ("svg" comes after "zsh").
  for (const auto& [written, language] : kLanguages) {
    // The result views a string literal of the table, not the local buffer, so it stays valid
    // after the return.
    if (written == key) return language;
  }
  return std::nullopt;
}

}  // namespace platform::highlight
