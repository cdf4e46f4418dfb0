#pragma once
// The front matter of a Markdown file, the way static site generators write it: YAML between
// lines of "---" (Hugo, Jekyll), TOML between lines of "+++" (Hugo, Zola), at the very start
// of the file. The fields come back as plain values: texts (every scalar as written, booleans
// as "true"/"false", TOML dates in RFC 3339 form, "2021-03-05T13:30:00+03:00"), lists and
// tables; the body is the rest of the file.
//
// Pure; any thread. Input is bounded by the caller; YAML nesting is bounded by yaml-cpp.

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error/error.h"

namespace platform::frontmatter {

struct Value;
using List = std::vector<Value>;
using Table = std::map<std::string, Value, std::less<>>;

struct Value {
  std::variant<std::monostate, std::string, List, Table> data;

  bool IsText() const { return std::holds_alternative<std::string>(data); }
  // The text, or empty for anything else.
  std::string Text() const;
  // The texts of a list (its non-text items left out), or the text itself as a list of one.
  std::vector<std::string> Texts() const;
  // The field `name` of a table, or nothing.
  const Value* Field(std::string_view name) const;
};

enum class Kind { kNone, kYAML, kTOML };

struct Document {
  Kind kind = Kind::kNone;
  Table fields;      // empty without front matter
  std::string body;  // the file after its front matter (the whole file without one)
};

// Errors: "front matter: no closing ---" (or +++), "front matter (YAML): line L, column C:
// reason", "front matter (TOML): line L, column C: reason", "front matter: not a table".
error::Result<Document> Parse(std::string_view file);

}  // namespace platform::frontmatter
