#pragma once
// What the fuzz targets share: the input as text, and a check that ends the run loudly when a
// property of the code under test does not hold (the fuzzer then keeps the input).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits `text` at its first line feed: the line before it and the rest after it. Without a
// line feed the first part is empty and the rest is everything.
struct Split {
  std::string_view first, rest;
};
inline Split SplitLine(std::string_view text) {
  const std::size_t eol = text.find('\n');
  if (eol == std::string_view::npos) return {{}, text};
  return {text.substr(0, eol), text.substr(eol + 1)};
}

}  // namespace fuzz

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
