/*
 * Builds and reads the 512-byte ustar header block that precedes an entry in a tar archive.
 * Numbers are octal text at fixed offsets, and both directions share Checksum, so they agree on
 * how a block is summed.
 */
#include "platform/tar/header.h"

#include <algorithm>
#include <cstring>

namespace platform::tar {

namespace {

// `value` as `width - 1` octal digits and a NUL.
void Octal(char* field, std::size_t width, std::uint64_t value) {
  field[width - 1] = '\0';
  // Fills from the last digit back, with zeros in front: 0644 in a field of 8 becomes "0000644"
  // and the NUL.
  for (std::size_t i = width - 1; i-- > 0;) {
    field[i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
}

std::optional<std::uint64_t> ParseOctal(const char* field, std::size_t width) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  bool digits = false;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
    // Above this bound the multiplication by 8 would overflow.
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(field[i] - '0');
    digits = true;
  }
  for (; i < width; ++i) {
    if (field[i] != '\0' && field[i] != ' ') return std::nullopt;
  }
  if (!digits) return std::nullopt;
  return value;
}

unsigned Checksum(const Block& block) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    // The checksum field itself counts as blanks.
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
  }
  return sum;
}

std::string Field(const char* field, std::size_t width) {
  return std::string(field, strnlen(field, width));
}

}  // namespace

Block PlainFileHeader(std::string_view name, std::uint64_t size) {
  Block b{};
  std::memcpy(b.data(), name.data(), std::min<std::size_t>(name.size(), 100));
  Octal(&b[100], 8, 0644);
  Octal(&b[108], 8, 0);
  Octal(&b[116], 8, 0);
  Octal(&b[124], 12, size);
  Octal(&b[136], 12, 0);
  b[156] = '0';
  std::memcpy(&b[257], "ustar", 6);
  std::memcpy(&b[263], "00", 2);
  // Comes after the other fields because it sums them. The sum is at most 512 * 255 = 130560,
  // which fits the six octal digits.
  Octal(&b[148], 7, Checksum(b));
  b[155] = ' ';
  return b;
}

std::optional<Header> ParseHeader(const Block& block) {
  // Tested first: a zero block has no digits in its checksum field and would be refused below.
  if (std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; })) {
    return Header{.name = {}, .type = '\0', .size = 0};
  }
  const auto sum = ParseOctal(&block[148], 8);
  const auto size = ParseOctal(&block[124], 12);
  if (!sum || *sum != Checksum(block) || !size) return std::nullopt;
  Header h;
  // A NUL type becomes '0' here, so a NUL type in the result means only the all-zero block.
  h.type = block[156] == '\0' ? '0' : block[156];
  h.size = *size;
  h.name = Field(&block[0], 100);
  if (std::memcmp(&block[257], "ustar", 5) == 0) {
    if (std::string prefix = Field(&block[345], 155); !prefix.empty()) {
      h.name = prefix + "/" + h.name;
    }
  }
  return h;
}

}  // namespace platform::tar
