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

// toml++ 3.3 reaches __builtin_unreachable() (undefined behaviour) when it asks whether a code
// point in one of these ranges is white space, as it does for the characters of a bare key, of
// a date, or after a line-ending backslash: Cyrillic text among them. Such code points are
// handed to it as private-use ones, which it asks about safely, and every key and text it
// gives back has them again. The stand-ins themselves are refused in a TOML front matter.
struct CodeRange {
  char32_t first, last;
};
constexpr CodeRange kUnsafeForTOML[] = {{0xA1, 0x499}, {0x2C5E, 0x3057}, {0xFB26, 0xFEFE}};
constexpr char32_t kStandIns = 0xE000;     // the first private-use code point
constexpr char32_t kLastStandIn = 0xEBCB;  // kStandIns + the ranges' sizes - 1

// The code point of the 2- or 3-byte UTF-8 sequence at `at`, and its length; 0 for anything
// else (ASCII, 4-byte sequences and malformed bytes never need a stand-in).
std::pair<char32_t, std::size_t> CodePoint(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const auto follows = [&](std::size_t i) {
    return at + i < text.size() && (byte(i) & 0xC0) == 0x80;
  };
  if ((byte(0) & 0xE0) == 0xC0 && follows(1)) {
    return {static_cast<char32_t>((byte(0) & 0x1F) << 6 | (byte(1) & 0x3F)), 2};
  }
  if ((byte(0) & 0xF0) == 0xE0 && follows(1) && follows(2)) {
    return {
        static_cast<char32_t>((byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F)),
        3};
  }
  return {0, 1};
}

void AppendUTF8(std::string& out, char32_t c) {
  if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (c & 0x3F));
}

// `text` with each code point `map` changes changed (`map` gives 0 to keep one).
template <typename Map>
std::string Mapped(std::string_view text, const Map& map) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, length] = CodePoint(text, at);
    if (const char32_t to = c == 0 ? 0 : map(c); to != 0) {
      AppendUTF8(out, to);
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

char32_t StandIn(char32_t c) {
  char32_t base = kStandIns;
  for (const auto& range : kUnsafeForTOML) {
    if (c >= range.first && c <= range.last) return base + (c - range.first);
    base += range.last - range.first + 1;
  }
  return 0;
}

char32_t Original(char32_t c) {
  if (c < kStandIns || c > kLastStandIn) return 0;
  char32_t offset = c - kStandIns;
  for (const auto& range : kUnsafeForTOML) {
    if (offset <= range.last - range.first) return range.first + offset;
    offset -= range.last - range.first + 1;
  }
  return 0;
}

std::string Restored(std::string_view text) {
  return Mapped(text, Original);
}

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
    for (const auto& [key, value] : *table) out[Restored(key.str())] = FromTOML(value);
    return {std::move(out)};
  }
  if (const auto* array = node.as_array()) {
    List out;
    for (const auto& item : *array) out.push_back(FromTOML(item));
    return {std::move(out)};
  }
  if (const auto* text = node.as_string()) return {Restored(text->get())};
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
    if (kind == Kind::kTOML && Mapped(matter, Original) != matter) {
      return Fail("front matter (TOML): private-use characters U+E000 to U+EBCB are not read");
    }
    try {
      parsed = kind == Kind::kYAML ? FromYAML(YAML::Load(matter))
                                   : FromTOML(toml::parse(Mapped(matter, StandIn)));
    } catch (const YAML::Exception& e) {
      // Lines as the file counts them: the fence is line 1.
      return Fail("front matter (YAML): line " + std::to_string(e.mark.line + 2) + ", column " +
                  std::to_string(e.mark.column + 1) + ": " + e.msg);
    } catch (const toml::parse_error& e) {
      return Fail("front matter (TOML): line " + std::to_string(e.source().begin.line + 1) +
                  ", column " + std::to_string(e.source().begin.column) + ": " +
                  Restored(e.description()));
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
