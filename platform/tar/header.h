#pragma once
// Internal to platform/tar: the 512-byte ustar header.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::tar {

inline constexpr std::size_t kBlock = 512;
using Block = std::array<char, kBlock>;

// The header of a plain file with the archive's fixed time, owner and mode.
Block PlainFileHeader(std::string_view name, std::uint64_t size);

struct Header {
  std::string name;  // prefix and name joined
  char type = '0';
  std::uint64_t size = 0;
};

// The header in `block`, or nothing when its checksum or numbers do not hold. An all-zero
// block (the archive's end) gives a header with type 0 and an empty name.
std::optional<Header> ParseHeader(const Block& block);

}  // namespace platform::tar
