#include "platform/frontmatter/frontmatter.h"

#include <yaml-cpp/yaml.h>

#include <toml++/toml.h>
#include <sstream>

namespace platform::frontmatter {

using error::Fail;
using error::Result;

std::string Value::Text() const {
  if (const auto* text = std::get_if<std::string>(&data)) return *text;
  return {};
}

std::vector<std::string> Value::Texts() const {
  if (IsText()) return {Text()};
  std::vector<std::string> out;
  if (const auto* list = std::get_if<List>(&data)) {
    for (const auto& item : *list) {
      if (item.IsText()) out.push_back(item.Text());
    }
  }
  return out;
}

const Value* Value::Field(std::string_view name) const {
  const auto* table = std::get_if<Table>(&data);
  if (table == nullptr) return nullptr;
  const auto it = table->find(name);
  return it == table->end() ? nullptr : &it->second;
}

namespace {

Value FromYAML(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Scalar:
      return {node.Scalar()};
    case YAML::NodeType::Sequence: {
      List list;
      for (const auto& item : node) list.push_back(FromYAML(item));
      return {std::move(list)};
    }
    case YAML::NodeType::Map: {
      Table table;
      for (const auto& item : node) {
        if (item.first.IsScalar()) table[item.first.Scalar()] = FromYAML(item.second);
      }
      return {std::move(table)};
    }
    default:
      return {};
  }
}

Value FromTOML(const toml::node& node) {
  if (const auto* table = node.as_table()) {
    Table out;
    for (const auto& [key, value] : *table) out[std::string(key.str())] = FromTOML(value);
    return {std::move(out)};
  }
  if (const auto* array = node.as_array()) {
    List out;
    for (const auto& item : *array) out.push_back(FromTOML(item));
    return {std::move(out)};
  }
  if (const auto* text = node.as_string()) return {text->get()};
  std::ostringstream printed;
  node.visit([&](const auto& value) { printed << value; });
  return {printed.str()};
}

// The front matter's text between the fence lines, and where the body begins; or nothing
// when the file has none. `fence` is "---" or "+++".
struct Split {
  std::string_view matter, body;
};

std::optional<std::string_view> Line(std::string_view text, std::size_t at, std::size_t* next) {
  if (at >= text.size()) return std::nullopt;
  std::size_t end = text.find('\n', at);
  *next = end == std::string_view::npos ? text.size() : end + 1;
  std::string_view line = text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

Result<std::optional<Split>> Fenced(std::string_view file, std::string_view fence) {
  std::size_t next = 0;
  const auto first = Line(file, 0, &next);
  if (!first || *first != fence) return std::optional<Split>();
  const std::size_t start = next;
  for (std::size_t at = start; at < file.size();) {
    const auto line = Line(file, at, &next);
    if (line && *line == fence) {
      return std::optional<Split>(Split{file.substr(start, at - start), file.substr(next)});
    }
    at = next;
  }
  return Fail("front matter: no closing " + std::string(fence));
}

}  // namespace

Result<Document> Parse(std::string_view file) {
  // A byte-order mark before the fence is no text.
  if (file.starts_with("\xEF\xBB\xBF")) file.remove_prefix(3);
  Document doc;
  for (const auto& [fence, kind] : {std::pair{"---", Kind::kYAML}, std::pair{"+++", Kind::kTOML}}) {
    auto split = Fenced(file, fence);
    if (!split) return Fail(split.error());
    if (!*split) continue;
    doc.kind = kind;
    doc.body = std::string((*split)->body);
    const std::string matter((*split)->matter);
    Value parsed;
    try {
      parsed = kind == Kind::kYAML ? FromYAML(YAML::Load(matter)) : FromTOML(toml::parse(matter));
    } catch (const YAML::Exception& e) {
      // Lines as the file counts them: the fence is line 1.
      return Fail("front matter (YAML): line " + std::to_string(e.mark.line + 2) + ", column " +
                  std::to_string(e.mark.column + 1) + ": " + e.msg);
    } catch (const toml::parse_error& e) {
      return Fail("front matter (TOML): line " + std::to_string(e.source().begin.line + 1) +
                  ", column " + std::to_string(e.source().begin.column) + ": " +
                  std::string(e.description()));
    }
    if (std::holds_alternative<std::monostate>(parsed.data)) return doc;  // empty front matter
    auto* table = std::get_if<Table>(&parsed.data);
    if (table == nullptr) return Fail("front matter: not a table of fields");
    doc.fields = std::move(*table);
    return doc;
  }
  doc.body = std::string(file);
  return doc;
}

}  // namespace platform::frontmatter
