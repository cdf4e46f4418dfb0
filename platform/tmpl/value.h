#pragma once
// The value a template reads: null, yes/no, 64-bit integer, text, point in time, list,
// string-keyed map (kept ordered by key), record (named fields in the order given) or trusted
// HTML (a text the engine inserts unescaped in HTML text context).
//
// A Value is immutable. Its text and compound contents live behind one shared pointer, so a
// copy is cheap and a value (a render map in the page cache, say) may be read by any number of
// threads at once. Nothing in a Value can change after it is built.
//
//   using platform::tmpl::Value;
//   Value page = Value::Map({
//       {"headTitle", "Блог"},
//       {"articles", Value::List({Value::Record({{"ID", 5}, {"Title", "x"}})})},
//       {"body", Value::HTML("<p>trusted</p>")},
//   });

#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/time/time.h"

namespace platform::tmpl {

class Value;

// One key of a map or one field of a record.
using Entry = std::pair<std::string, Value>;

class Value {
 public:
  enum class Kind : std::uint8_t {
    kNull,
    kBool,
    kInt,
    kString,
    kTime,
    kList,
    kMap,
    kRecord,
    kHTML
  };

  // Null.
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : kind_(Kind::kBool), int_(b ? 1 : 0) {}
  // Any integer type (not bool, not char) becomes an integer value.
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) Value(I i)
      : kind_(Kind::kInt), int_(static_cast<std::int64_t>(i)) {}
  Value(const char* text);
  Value(std::string_view text);
  Value(std::string text);
  Value(platform::time::Time time);

  // A list of values, in the given order.
  static Value List(std::vector<Value> items);
  static Value List(std::initializer_list<Value> items) { return List(std::vector<Value>(items)); }
  // A map; entries are sorted by key, and of equal keys the last one given wins.
  static Value Map(std::vector<Entry> entries);
  static Value Map(std::initializer_list<Entry> entries) {
    return Map(std::vector<Entry>(entries));
  }
  // A record; fields keep the given order (names should be unique: the first one is found).
  static Value Record(std::vector<Entry> fields);
  static Value Record(std::initializer_list<Entry> fields) {
    return Record(std::vector<Entry>(fields));
  }
  // The same for a record of a fixed number of fields: `make()` returns them as a
  // std::array<Entry, N>, built in place inside the value's own shared block (one allocation
  // for the record, none for a vector).
  //   Value::RecordOf([&] { return std::array<Entry, 2>{{{"ID", id}, {"URL", url}}}; });
  template <typename Make>
  static Value RecordOf(Make&& make) {
    using Fields = decltype(make());
    auto heap = std::make_shared<const HeapOf<Fields>>(std::forward<Make>(make));
    Value v(Kind::kRecord, heap, UniqueNames(heap->data) ? kUniqueNames : 0);
    v.Point(heap->data);
    return v;
  }
  // Trusted HTML: inserted without escaping in HTML text context, escaped everywhere else.
  static Value HTML(std::string html);
  // The same text marked as trusted HTML; shares this value's storage. A text or HTML value
  // gives HTML; any other kind gives HTML of its printed form.
  Value AsHTML() const;

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }

  // Accessors; each is valid only for the kinds it names (else it returns an empty result).
  bool Bool() const { return kind_ == Kind::kBool && int_ != 0; }      // kBool
  std::int64_t Int() const { return kind_ == Kind::kInt ? int_ : 0; }  // kInt
  // The text of a kString or kHTML value; empty for other kinds.
  std::string_view Text() const {
    if (kind_ != Kind::kString && kind_ != Kind::kHTML) return {};
    if (size_ == kLarge) [[unlikely]]
      return static_cast<const HeapOf<std::string>&>(*heap_).data;
    return {Data<char>(), size_};
  }
  // The time of a kTime value; the zero time for other kinds.
  platform::time::Time AsTime() const;
  // The items of a kList value.
  std::span<const Value> Items() const {
    if (kind_ != Kind::kList) return {};
    if (size_ == kLarge) [[unlikely]] {
      return static_cast<const HeapOf<std::vector<Value>>&>(*heap_).data;
    }
    return {Data<Value>(), size_};
  }
  // The entries of a kMap (sorted by key) or the fields of a kRecord (in order).
  std::span<const Entry> Entries() const {
    if (kind_ != Kind::kMap && kind_ != Kind::kRecord) return {};
    if (size_ == kLarge) [[unlikely]] {
      return static_cast<const HeapOf<std::vector<Entry>>&>(*heap_).data;
    }
    return {Data<Entry>(), size_};
  }

  // The entries of a map or of a record whose field names all differ (see
  // UniqueFieldNames); empty for every other value.
  std::span<const Entry> UniqueEntries() const {
    if ((plain_ & kUniqueNames) == 0) return {};
    if (size_ == kLarge) [[unlikely]] {
      return static_cast<const HeapOf<std::vector<Entry>>&>(*heap_).data;
    }
    return {Data<Entry>(), size_};
  }

  // Looks a key up in a map (binary search) or a field in a record; null pointer when missing
  // or when this value is neither. The pointer lives as long as this value.
  const Value* Find(std::string_view key) const;

  // Number of items, entries or fields; text length in bytes for texts; else 0.
  std::size_t Size() const {
    switch (kind_) {
      case Kind::kString:
      case Kind::kHTML:
        return Text().size();
      case Kind::kList:
        return Items().size();
      case Kind::kMap:
      case Kind::kRecord:
        return Entries().size();
      default:
        return 0;
    }
  }

  // About how many bytes of memory this value's contents take beyond the Value itself: the
  // shared blocks with their bookkeeping, the texts (with the escaped forms made so far) and,
  // through lists, maps and records, everything they hold. A part shared by several values of
  // the tree is counted at each. For a cache's budget; costs a walk over the whole value.
  std::size_t HeapBytes() const;

  // The printed form: "" for null, "true"/"false", decimal integers, the text itself, RFC 3339
  // for times, "[a b]" for lists, "map[k:v]" for maps, "{a b}" for records.
  std::string Print() const;
  void PrintTo(std::string& out) const;

  // The name of the kind, for error messages ("string", "list", ...).
  static std::string_view KindName(Kind kind);

  // For the escapers, worked out once when a text value is made: true when the text holds
  // none of < > & ' " and NUL (HTML escaping leaves it as it is), and when it holds only bytes
  // that a URL keeps as they are (letters, digits, "-._~!#$*+,/:;=?@[]"; no "%", no "&").
  bool PlainForHTML() const { return (plain_ & kPlainHTML) != 0; }
  bool PlainForURL() const { return (plain_ & kPlainURL) != 0; }
  // And when it holds only letters, digits and "-._~", which a URL's query or fragment keeps.
  bool PlainForQuery() const { return (plain_ & kPlainQuery) != 0; }
  // For field lookup: true for a map, and for a record whose field names all differ, so a
  // field found at a remembered position is the first of its name without looking at the
  // fields before it. False for every other kind.
  bool UniqueFieldNames() const { return (plain_ & kUniqueNames) != 0; }
  // For the engine's runs, the facts above about a text in one number from 0 to 31: 1 when
  // PlainForHTML, 2 when PlainForURL, 4 for trusted HTML, 16 when it starts with "/" (8 is
  // never set). Meaningful for kString and kHTML.
  unsigned TextFacts() const { return plain_ & (kPlainHTML | kPlainURL | kTrusted | kSlash); }

  // For the HTML escaper: the text of a kString or kHTML value with < > & ' " and NUL replaced
  // by entities, made on first use and then kept with the text, shared by all its copies. A
  // render map kept in a cache is rendered again and again; its texts are escaped once. Safe
  // to call from any number of threads at once. Empty for other kinds.
  std::string_view EscapedHTML() const {
    if (kind_ != Kind::kString && kind_ != Kind::kHTML) return {};
    if (const std::string* made = heap_->escaped_html.load(std::memory_order_acquire)) {
      return *made;
    }
    return MakeEscapedHTML();
  }

 private:
  // What a non-scalar value shares between its copies: HeapOf the value's kind of data. It
  // is made by make_shared of the HeapOf, so it is destroyed as one.
  struct Heap {
    // A text's escaped form once made (see EscapedHTML); set once, never changed after.
    mutable std::atomic<const std::string*> escaped_html{nullptr};

    Heap() = default;
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    ~Heap() { delete escaped_html.load(std::memory_order_acquire); }
  };
  template <typename T>
  struct HeapOf : Heap {
    explicit HeapOf(T d) : data(std::move(d)) {}
    // Built from what `make()` returns, in place.
    template <typename Make>
    requires std::is_invocable_r_v<T, Make>
    explicit HeapOf(Make&& make) : data(make()) {}
    const T data;
  };

  // Whether no two of `fields` share a name.
  static bool UniqueNames(std::span<const Entry> fields);

  // A value of `kind` over new shared `data`: a text, list, map or record also keeps where its
  // bytes or elements start and how many there are, so reading them needs no trip to the heap.
  template <typename T>
  static Value Over(Kind kind, T data, std::uint8_t plain = 0) {
    auto heap = std::make_shared<const HeapOf<T>>(std::move(data));
    Value v(kind, heap, plain);
    v.Point(heap->data);
    return v;
  }
  template <typename T>
  void Point(const T& data) {
    if constexpr (!std::is_same_v<T, platform::time::Time>) {
      int_ = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(data.data()));
      size_ = data.size() < kLarge ? static_cast<std::uint32_t>(data.size()) : kLarge;
    }
  }
  template <typename T>
  const T* Data() const {
    // The pointer is kept in the integer's place by design (a value is one word and a tag).
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<const T*>(static_cast<std::uintptr_t>(int_));
  }
  // A length that does not fit in size_: the heap holds it.
  static constexpr std::uint32_t kLarge = 0xFFFFFFFF;
  // The escaping flags of a text, kept in the value itself (set only for kString and kHTML)
  // so the escapers test them without reaching into the heap, with kSlash for a text that
  // starts with "/" and kTrusted on every kHTML value; for a map or record, whether its field
  // names are unique.
  static constexpr std::uint8_t kPlainHTML = 1, kPlainURL = 2, kTrusted = 4, kUniqueNames = 8,
                                kSlash = 16, kPlainQuery = 32;
  Value(Kind kind, std::shared_ptr<const Heap> heap, std::uint8_t plain = 0)
      : kind_(kind), plain_(plain), heap_(std::move(heap)) {}

  std::string_view MakeEscapedHTML() const;

  // A text value over `bytes`, which stay where they are for as long as `heap` (a header
  // kept beside them, sharing an owner's count) lives: TextArena's texts.
  friend class TextArena;
  static Value TextOver(std::shared_ptr<const Heap> heap, std::string_view bytes);

  Kind kind_ = Kind::kNull;
  std::uint8_t plain_ = 0;
  // For texts, lists, maps and records: their length, and in int_ where their data starts.
  std::uint32_t size_ = 0;
  std::int64_t int_ = 0;
  std::shared_ptr<const Heap> heap_;
};

}  // namespace platform::tmpl
