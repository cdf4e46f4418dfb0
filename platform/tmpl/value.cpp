#include "platform/tmpl/value.h"

#include "platform/tmpl/escape.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <memory>
#include <variant>

#include "platform/html/escape.h"

namespace platform::tmpl {

namespace {

// Per byte: 1 when HTML escaping changes it, 2 when a URL does not keep it as it is, 4 when a
// URL's query does not (everything but letters, digits and "-._~").
constexpr std::array<std::uint8_t, 256> kEscapeClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool unreserved =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("-._~").find(static_cast<char>(c)) != std::string_view::npos;
    const bool keep = unreserved || std::string_view("!#$*+,/:;=?@[]").find(static_cast<char>(c)) !=
                                        std::string_view::npos;
    t[c] = static_cast<std::uint8_t>((keep ? 0 : 2) | (unreserved ? 0 : 4));
  }
  for (unsigned char c : {'<', '>', '&', '\'', '"', '\0'}) t[c] |= 1;
  return t;
}();

// The escaping flags of a text: bit 1 when HTML escaping leaves it as it is, bit 2 when a URL
// keeps every byte, bit 32 when a URL's query does, bit 16 when it starts with "/".
std::uint8_t PlainFlags(std::string_view text) {
  // A byte that a URL does not keep is one a URL's query does not keep either, and most texts
  // other than addresses show one within their first few bytes (a space, a letter outside
  // ASCII): the byte-wise pass stops there, and the rest is only searched, in blocks, for a
  // byte that HTML escaping replaces.
  std::uint8_t seen = 0;
  std::size_t i = 0;
  for (; i < text.size() && (seen & 2) == 0; ++i) {
    seen |= kEscapeClass[static_cast<unsigned char>(text[i])];
  }
  if ((seen & 1) == 0 && html::NeedsEscaping(text.substr(i))) seen |= 1;
  return static_cast<std::uint8_t>(((seen & 1) == 0 ? 1 : 0) | ((seen & 2) == 0 ? 2 : 0) |
                                   ((seen & 4) == 0 ? 32 : 0) | (text.starts_with('/') ? 16 : 0));
}

}  // namespace

Value::Value(const char* text) : Value(std::string(text)) {}
Value::Value(std::string_view text) : Value(std::string(text)) {}
Value::Value(std::string text) : kind_(Kind::kString), plain_(PlainFlags(text)) {
  // Made in place: the text's shared storage, then where its bytes start.
  auto heap = std::make_shared<const HeapOf<std::string>>(std::move(text));
  Point(heap->data);
  heap_ = std::move(heap);
}
Value Value::TextOver(std::shared_ptr<const Heap> heap, std::string_view bytes) {
  Value v(Kind::kString, std::move(heap), PlainFlags(bytes));
  v.Point(bytes);
  return v;
}

Value::Value(platform::time::Time time) : Value(Over(Kind::kTime, time)) {}

Value Value::List(std::vector<Value> items) {
  return Over(Kind::kList, std::move(items));
}

Value Value::Map(std::vector<Entry> entries) {
  // Sorted by key in place, stably, so the given order stays among equal keys: a map of a
  // few entries by insertion (no buffer to allocate), a larger one by std::stable_sort.
  const auto by_key = [](const Entry& a, const Entry& b) { return a.first < b.first; };
  if (entries.size() <= 32) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      std::rotate(std::upper_bound(entries.begin(), it, *it, by_key), it, std::next(it));
    }
  } else {
    std::stable_sort(entries.begin(), entries.end(), by_key);
  }
  // Of equal keys the last one given is kept, in place.
  auto kept = entries.begin();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (kept != entries.begin() && std::prev(kept)->first == it->first) {
      std::prev(kept)->second = std::move(it->second);
    } else {
      if (kept != it) *kept = std::move(*it);
      ++kept;
    }
  }
  entries.erase(kept, entries.end());
  return Over(Kind::kMap, std::move(entries), kUniqueNames);
}

bool Value::UniqueNames(std::span<const Entry> fields) {
  // Names of a record seldom share their length and first letter: those two tell most pairs
  // apart before their bytes are compared.
  const auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a == b));
  };
  for (std::size_t i = 1; i < fields.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (same(fields[j].first, fields[i].first)) return false;
    }
  }
  return true;
}

Value Value::Record(std::vector<Entry> fields) {
  const bool unique = UniqueNames(fields);
  return Over(Kind::kRecord, std::move(fields), unique ? kUniqueNames : 0);
}

Value Value::HTML(std::string html) {
  const std::uint8_t plain = PlainFlags(html);
  return Over(Kind::kHTML, std::move(html), static_cast<std::uint8_t>(plain | kTrusted));
}

Value Value::AsHTML() const {
  if (kind_ == Kind::kString || kind_ == Kind::kHTML) {
    Value html = *this;  // the same text, pointed at the same bytes
    html.kind_ = Kind::kHTML;
    html.plain_ |= kTrusted;
    return html;
  }
  return HTML(Print());
}

std::size_t Value::HeapBytes() const {
  // A block of its own costs its bookkeeping as well: the shared count and the allocator's.
  constexpr std::size_t kBlock = 48;
  if (!heap_) return 0;
  std::size_t bytes = kBlock;
  switch (kind_) {
    case Kind::kString:
    case Kind::kHTML: {
      bytes += Text().size();
      if (const std::string* escaped = heap_->escaped_html.load(std::memory_order_acquire)) {
        bytes += kBlock + escaped->capacity();
      }
      break;
    }
    case Kind::kList:
      for (const Value& item : Items()) bytes += sizeof(Value) + item.HeapBytes();
      break;
    case Kind::kMap:
    case Kind::kRecord:
      for (const Entry& entry : Entries()) {
        // A name longer than the string's own room has a block of its own.
        bytes += sizeof(Entry) + entry.second.HeapBytes() +
                 (entry.first.size() > 15 ? kBlock + entry.first.capacity() : 0);
      }
      break;
    default:
      bytes += sizeof(platform::time::Time);
      break;
  }
  return bytes;
}

std::string_view Value::MakeEscapedHTML() const {
  auto& slot = heap_->escaped_html;
  const std::string* made = nullptr;
  auto mine = std::make_unique<std::string>();
  html::AppendEscaped(*mine, Text());
  // Threads that escape the same text at once make equal strings; the first one stored wins.
  if (slot.compare_exchange_strong(made, mine.get(), std::memory_order_acq_rel,
                                   std::memory_order_acquire)) {
    return *mine.release();
  }
  return *made;
}

platform::time::Time Value::AsTime() const {
  if (kind_ != Kind::kTime) return {};
  return static_cast<const HeapOf<platform::time::Time>&>(*heap_).data;
}

const Value* Value::Find(std::string_view key) const {
  if (kind_ == Kind::kMap) {
    auto entries = Entries();
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry& e, std::string_view k) { return e.first < k; });
    if (it != entries.end() && it->first == key) return &it->second;
    return nullptr;
  }
  if (kind_ == Kind::kRecord) {
    for (const auto& e : Entries()) {
      if (e.first == key) return &e.second;
    }
  }
  return nullptr;
}

void Value::PrintTo(std::string& out) const {
  switch (kind_) {
    case Kind::kNull:
      return;
    case Kind::kBool:
      out += int_ ? "true" : "false";
      return;
    case Kind::kInt: {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, int_).ptr;
      out.append(digits, static_cast<std::size_t>(end - digits));
      return;
    }
    case Kind::kString:
    case Kind::kHTML:
      out += Text();
      return;
    case Kind::kTime:
      out += AsTime().Format();
      return;
    case Kind::kList: {
      out += '[';
      bool first = true;
      for (const auto& v : Items()) {
        if (!first) out += ' ';
        first = false;
        v.PrintTo(out);
      }
      out += ']';
      return;
    }
    case Kind::kMap:
    case Kind::kRecord: {
      out += kind_ == Kind::kMap ? "map[" : "{";
      bool first = true;
      for (const auto& [k, v] : Entries()) {
        if (!first) out += ' ';
        first = false;
        if (kind_ == Kind::kMap) {
          out += k;
          out += ':';
        }
        v.PrintTo(out);
      }
      out += kind_ == Kind::kMap ? "]" : "}";
      return;
    }
  }
}

std::string Value::Print() const {
  std::string out;
  PrintTo(out);
  return out;
}

std::string_view Value::KindName(Kind kind) {
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "integer";
    case Kind::kString:
      return "string";
    case Kind::kTime:
      return "time";
    case Kind::kList:
      return "list";
    case Kind::kMap:
      return "map";
    case Kind::kRecord:
      return "record";
    case Kind::kHTML:
      return "HTML";
  }
  return "unknown";
}

}  // namespace platform::tmpl
