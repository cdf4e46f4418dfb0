#pragma once
// A list of HTTP header fields kept in one reusable text buffer, so that a connection serving
// many requests does not allocate per field. Names compare ignoring ASCII letter case.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http::detail {

// ASCII case-insensitive equality.
bool EqualFold(std::string_view a, std::string_view b);

class HeaderList {
 public:
  // Forgets every field; keeps the buffers' capacity.
  void Clear() {
    arena_.clear();
    entries_.clear();
  }
  // Forgets every field and lets go of buffers grown beyond `keep_bytes`.
  void Release(std::size_t keep_bytes);
  // Adds a field after the others (repeats allowed).
  void Add(std::string_view name, std::string_view value);
  // Removes every field named `name`, then adds it with `value`.
  void Set(std::string_view name, std::string_view value);
  void Remove(std::string_view name);
  // The first value of `name`, or empty.
  std::string_view Get(std::string_view name) const;
  bool Has(std::string_view name) const;

  // Calls f(name, value) for every field in order.
  template <typename F>
  void ForEach(F&& f) const {
    for (const Entry& e : entries_) {
      if (e.live) f(View(e.name_off, e.name_len), View(e.value_off, e.value_len));
    }
  }

 private:
  struct Entry {
    std::uint32_t name_off, name_len, value_off, value_len;
    bool live;
  };
  std::string_view View(std::uint32_t off, std::uint32_t len) const {
    return std::string_view(arena_).substr(off, len);
  }
  std::string arena_;
  std::vector<Entry> entries_;
};

}  // namespace platform::http::detail
